/*
 * Turns one file at a time into the values shown in the browser's tag columns, and runs those
 * reads through the background reader. ReadValues gets the file's size and modification time
 * before reading the tag, so both are recorded even when the read fails and only Error is filled.
 * Read gives TBackgroundReader a reader for each index and two callbacks that emit FileRead for
 * each file and AllRead at the end.
 */
#include "TagColumnReader.h"

#include "NativeFile.h"
#include "TagItem.h"
#include "TagService.h"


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
  // Shown as minutes and two-digit seconds, so 185 seconds gives "3:05".
  const QString duration = QStringLiteral("%1:%2").arg(item.Duration_secs / 60).arg(item.Duration_secs % 60, 2, 10, QChar(u'0'));
  QStringList problems;  // the codes of what players read in different ways (Interop.h)
  for (const TInteropFinding& finding : item.Findings) problems << finding.Code;
  // The order must match the columns. The year is the first four characters of Released.
  values.Values = {item.TrackTitle, item.TrackArtist, item.AlbumTitle,    item.TrackNo,
                   item.Released.left(4), item.Genre, duration, problems.join(QStringLiteral(", "))};
  return values;
}
}  // namespace

void TTagColumnReader::Read(const QStringList& paths) {
  // An empty list stops any pass under way and still emits AllRead, so the receiver always sees an
  // end.
  if (paths.isEmpty()) {
    Stop();
    Q_EMIT AllRead();
    return;
  }
  // paths is captured by value, so the reading lambda has its own copy of the list.
  FReader.ReadInOrder<TTagColumnValues>(
      paths.size(), [paths](qsizetype i) { return ReadValues(paths.at(i)); },
      [this](qsizetype, TTagColumnValues& values) { Q_EMIT FileRead(values); }, [this] { Q_EMIT AllRead(); });
}
