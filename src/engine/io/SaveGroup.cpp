#include "SaveGroup.h"

#include "EngineError.h"
#include "HeldFile.h"
#include "NativeFile.h"
#include "SafeRewrite.h"

#include <QMutex>

#include <cerrno>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex gMutex;
TSaveGroup* gCurrent = nullptr;

QString Quoted(const QString& name) { return u'"' + name + u'"'; }

[[noreturn]] void Raise(const QString& pattern, const QString& name, int error) {
  throw TEngineError(pattern.arg(Quoted(name), SystemReason(error)));
}

quint64 DeviceOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? quint64(info.st_dev) : 0;
}

std::pair<quint64, quint64> InodeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? std::pair{quint64(info.st_dev), quint64(info.st_ino)} : std::pair{0ull, 0ull};
}

// One flush per file system: the first descriptor seen on each device stands for it. 0 or errno.
int SyncFileSystems(const std::vector<int>& descriptors) {
  std::map<quint64, int> devices;
  for (const int fd : descriptors)
    if (fd >= 0) devices.emplace(DeviceOf(fd), fd);
  for (const auto& [device, fd] : devices)
    if (::syncfs(fd) != 0) return errno;
  return 0;
}
}  // namespace

TPendingStep::~TPendingStep() {
  Copy.reset();
  if (File >= 0) ::close(File);
  if (Folder >= 0) ::close(Folder);
}

void TPendingStep::Apply() {
  CheckNameShows(Folder, Base, Expected, Name);
  switch (Kind) {
    case TDurableChange::Write:
      try {
        WriteAllAt(File, Data.constData(), Data.size(), Pos);
      } catch (int error) {
        Raise(QStringLiteral("Cannot write %1: %2"), Name, error);
      }
      break;
    case TDurableChange::Cut:
      if (::ftruncate(File, off_t(Pos)) != 0) throw TEngineError(QStringLiteral("Truncating file - ") + SystemReason(errno));
      break;
    case TDurableChange::Rewrite: {
      const QByteArray name = Copy->Name();
      if (::renameat(Folder, name.constData(), Folder, Base.constData()) != 0)
        Raise(QStringLiteral("Cannot replace %1: %2"), Name, errno);
      ::close(File);
      File = Copy->Release();
      break;
    }
  }
  if (KeepTimes) ::futimens(File, Times);
}

TSaveGroup::TSaveGroup(TUndoOperation::TFailureReport report) : FReport(std::move(report)) {
  QMutexLocker lock(&gMutex);
  FOuter = std::exchange(gCurrent, this);
}

TSaveGroup::~TSaveGroup() {
  Commit();
  QMutexLocker lock(&gMutex);
  gCurrent = FOuter;
}

TSaveGroup* TSaveGroup::Current() {
  QMutexLocker lock(&gMutex);
  return gCurrent;
}

void TSaveGroup::Add(std::unique_ptr<TPendingStep> step) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FSteps.size() >= size_t(kMaxFiles)) CommitHeld();
  FSteps.push_back(std::move(step));
}

bool TSaveGroup::Empty() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FSteps.empty();
}

void TSaveGroup::Commit() {
  std::lock_guard<std::mutex> lock(FLock);
  CommitHeld();
}

void TSaveGroup::Report(const TPendingStep& step, const QString& message) {
  if (FReport) FReport(step.Name, message);
}

void TSaveGroup::FailAll(const QString& pattern, int error) {
  for (const auto& step : FSteps) Report(*step, pattern.arg(Quoted(step->Name), SystemReason(error)));
  FSteps.clear();
}

void TSaveGroup::CommitHeld() {
  if (FSteps.empty()) return;
  // 1. The records and the copies, before any file is touched.
  std::vector<int> involved{UndoEntryDescriptor()};
  for (const auto& step : FSteps) involved.push_back(step->Folder);
  if (const int error = SyncFileSystems(involved)) return FailAll(QStringLiteral("Cannot flush %1 to disk: %2"), error);

  // 2. Each file's own step.
  std::vector<TPendingStep*> written, renamed;
  for (const auto& step : FSteps) {
    try {
      step->Apply();
      (step->Kind == TDurableChange::Rewrite ? renamed : written).push_back(step.get());
    } catch (const TEngineError& e) {
      Report(*step, e.Message());
    }
  }

  // 3. The in-place writes and the renames reach the disk.
  std::vector<int> inPlace;
  for (const TPendingStep* step : written) inPlace.push_back(step->File);
  if (const int error = SyncFileSystems(inPlace)) {
    for (const TPendingStep* step : written)
      Report(*step, QStringLiteral("Cannot flush %1 to disk: %2").arg(Quoted(step->Name), SystemReason(error)));
    written.clear();
  }
  std::set<std::pair<quint64, quint64>> folders;
  for (const TPendingStep* step : renamed)
    if (folders.insert(InodeOf(step->Folder)).second) ::fsync(step->Folder);

  // 4. The marks: which steps are known to have happened (flushed with the next group's files).
  written.insert(written.end(), renamed.begin(), renamed.end());
  for (TPendingStep* step : written) step->Undo.Done(IdentityOf(step->File));
  WriteUndoMarks();
  FSteps.clear();
}
