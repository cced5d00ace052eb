#include "OrderedBatch.h"

#include "CliShared.h"
#include "NativeFile.h"
#include "OrderedWork.h"

#include <sys/stat.h>

namespace {
// At most this many items wait for their run to be worked on.
constexpr size_t kRunItems = 256;

// What tells two items naming one file apart from items naming two: its device and inode where
// it can be seen, its name otherwise.
QByteArray FileKey(const QString& file) {
  struct stat info {};
  if (::stat(EncodeFileName(file).constData(), &info) != 0) return "name:" + file.toUtf8();
  return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino));
}

struct TWorked {
  bool done = false;
  TPrinted printed;
};
}  // namespace

void TOrderedBatch::Add(const QString& file, TWork work) {
  if (!file.isEmpty()) {
    const QByteArray key = FileKey(file);
    if (FFiles.contains(key)) RunPending();
    FFiles.insert(key);
  }
  FRun.push_back(std::move(work));
  if (FRun.size() >= kRunItems) RunPending();
}

bool TOrderedBatch::Finish() {
  RunPending();
  return FAllDone;
}

void TOrderedBatch::RunPending() {
  ForEachInOrder<TWorked>(
      qsizetype(FRun.size()),
      [&](qsizetype i) {
        TPrintCapture capture;
        TWorked worked;
        worked.done = FRun[size_t(i)]();
        worked.printed = capture.Take();
        return worked;
      },
      [&](qsizetype, TWorked& worked) {
        PrintCaptured(worked.printed);
        FAllDone = worked.done && FAllDone;
        return true;
      });
  FRun.clear();
  FFiles.clear();
}
