#include "TagColumnReader.h"

#include "NativeFile.h"
#include "OrderedWork.h"
#include "TagItem.h"
#include "TagService.h"

#include <QElapsedTimer>

namespace {
TTagColumnValues ReadValues(const QString& path) {
  TTagItem item;
  item.Filename = path;
  TTagColumnValues values;
  values.Path = path;
  const TFileStatus status = StatFile(path);
  values.Size = status.Size;
  values.Modified = status.Modified;
  if (!ReadAudioTag(item, false)) {
    values.Error = item.ErrorMsg1 + QStringLiteral(": ") + item.ErrorMsg2;
    return values;
  }
  values.DurationSecs = item.Duration_secs;
  const QString duration = QStringLiteral("%1:%2").arg(item.Duration_secs / 60).arg(item.Duration_secs % 60, 2, 10, QChar(u'0'));
  QStringList problems;  // the codes of what players read in different ways (Interop.h)
  for (const TInteropFinding& finding : item.Findings) problems << finding.Code;
  values.Values = {item.TrackTitle, item.TrackArtist, item.AlbumTitle,    item.TrackNo,
                   item.Released.left(4), item.Genre, duration, problems.join(QStringLiteral(", "))};
  return values;
}
}  // namespace

QStringList TagColumnCaptions() {
  return {QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("Track"),
          QStringLiteral("Year"),  QStringLiteral("Genre"),  QStringLiteral("Duration"), QStringLiteral("Problems")};
}

void TTagColumnReader::Read(const QStringList& paths) {
  Stop();
  FStop = false;
  ++FPass;
  FPending = int(paths.size());
  if (paths.isEmpty()) {
    Q_EMIT AllRead();
    return;
  }
  FThread = std::thread([this, paths] {
    ForEachInOrder<TTagColumnValues>(
        paths.size(), [&](qsizetype i) { return FStop ? TTagColumnValues{} : ReadValues(paths.at(i)); },
        [&](qsizetype, TTagColumnValues& values) { return Queue(values); });
  });
}

// On the reading thread: waits while the window has kMaxReady files still to show.
bool TTagColumnReader::Queue(TTagColumnValues& values) {
  constexpr size_t kMaxReady = 512;
  std::unique_lock<std::mutex> held(FLock);
  FRoom.wait(held, [&] { return FStop || FReady.size() < kMaxReady; });
  if (FStop) return false;
  FReady.push_back(std::move(values));
  if (!FDrainPosted) {
    FDrainPosted = true;
    QMetaObject::invokeMethod(this, &TTagColumnReader::Drain, Qt::QueuedConnection);
  }
  return true;
}

void TTagColumnReader::Stop() {
  {
    std::lock_guard<std::mutex> held(FLock);
    FStop = true;
    FRoom.notify_all();
  }
  if (FThread.joinable()) FThread.join();
  ++FPass;  // a receiver's call back into Read or Stop ends the slice under way
  FPending = 0;
  std::lock_guard<std::mutex> held(FLock);
  FReady.clear();
  FDrainPosted = false;
}

void TTagColumnReader::Drain() {
  const int pass = FPass;
  QElapsedTimer slice;
  slice.start();
  for (;;) {
    TTagColumnValues values;
    {
      std::lock_guard<std::mutex> held(FLock);
      if (FReady.empty()) {
        FDrainPosted = false;
        return;
      }
      if (slice.elapsed() >= kSliceMs) {  // the rest after the window's own events
        QMetaObject::invokeMethod(this, &TTagColumnReader::Drain, Qt::QueuedConnection);
        return;
      }
      values = std::move(FReady.front());
      FReady.pop_front();
      FRoom.notify_one();
    }
    Q_EMIT FileRead(values);
    if (pass != FPass) return;
    if (--FPending == 0) {
      Q_EMIT AllRead();
      return;
    }
  }
}
