#include "SaveGroup.h"

#include "EngineError.h"
#include "HeldFile.h"
#include "NativeFile.h"
#include "SafeRewrite.h"

#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <system_error>
#include <sys/resource.h>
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

// How many files a group holds. Two groups are open at once (one commits while the next fills),
// and each step holds up to three descriptors (its folder, the file, a rewrite's copy): they must
// fit under the process's limit, raised toward what they need where the hard limit allows.
constexpr rlim_t kPerStep = 3, kSpare = 64;  // kSpare: the journal's, the files being prepared, the program's own

size_t GroupSize() {
  constexpr rlim_t kWanted = kSpare + 2 * kPerStep * TSaveGroup::kMaxFiles;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWanted) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return TSaveGroup::kMaxFiles;
  return size_t(std::clamp<rlim_t>(limit.rlim_cur > kSpare ? (limit.rlim_cur - kSpare) / (2 * kPerStep) : 1, 1, TSaveGroup::kMaxFiles));
}

// Grows the descriptor table to hold `count` descriptors now. Grown on demand while the batch's
// threads share it, the table waits for a read-copy-update grace period at every doubling
// (milliseconds each); grown here, before they start, it does not.
void ReserveDescriptors(size_t count) {
  const int high = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, int(std::max<size_t>(count, 1) - 1));
  if (high >= 0) ::close(high);
}
}  // namespace

TPendingStep::~TPendingStep() {
  Copy.reset();
  if (Replaced >= 0) ::close(Replaced);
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
      Replaced = std::exchange(File, Copy->Release());
      break;
    }
  }
  if (KeepTimes) ::futimens(File, Times);
}

TSaveGroup::TSaveGroup(TUndoOperation::TFailureReport report) : FReport(std::move(report)), FMaxSteps(GroupSize()) {
  ReserveDescriptors(kSpare + 2 * kPerStep * FMaxSteps);
  QMutexLocker lock(&gMutex);
  static quint64 serial = 0;
  FSerial = ++serial;
  FOuter = std::exchange(gCurrent, this);
}

TSaveGroup::~TSaveGroup() {
  Commit();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FEnding = true;
  }
  FFull.notify_all();
  if (FCommitter.joinable()) FCommitter.join();
  QMutexLocker lock(&gMutex);
  gCurrent = FOuter;
}

TSaveGroup* TSaveGroup::Current() {
  QMutexLocker lock(&gMutex);
  return gCurrent;
}

void TSaveGroup::Add(std::unique_ptr<TPendingStep> step) {
  // What earlier commits found first: the caller learns of this step's own failure only after
  // it took the save for done (a window lists it as saved, then moves it to the failed ones).
  DeliverReports();
  std::unique_lock<std::mutex> lock(FLock);
  FCommitted.wait(lock, [this] { return FSteps.size() < FMaxSteps; });
  FSteps.push_back(std::move(step));
  if (FSteps.size() < FMaxSteps) return;
  if (!FCommitter.joinable()) {
    try {
      FCommitter = std::thread([this] { RunCommitter(); });
    } catch (const std::system_error&) {  // no thread to spare: this one commits, one at a time
      FCommitted.wait(lock, [this] { return !FCommitting; });
      CommitTaken(lock);
      return;
    }
  }
  FFull.notify_one();
}

void TSaveGroup::RunCommitter() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FFull.wait(lock, [this] { return FEnding || (!FCommitting && FSteps.size() >= FMaxSteps); });
    if (FEnding) return;
    CommitTaken(lock);
  }
}

bool TSaveGroup::Empty() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FSteps.empty() && !FCommitting;
}

void TSaveGroup::Commit() {
  {
    std::unique_lock<std::mutex> lock(FLock);
    FCommitted.wait(lock, [this] { return !FCommitting; });
    CommitTaken(lock);
  }
  DeliverReports();
}

void TSaveGroup::CommitTaken(std::unique_lock<std::mutex>& lock) {
  TSteps steps = std::exchange(FSteps, {});
  if (steps.empty()) return;
  FCommitting = true;
  FCommitted.notify_all();  // room for the next group's steps
  lock.unlock();
  struct TDone {
    TSaveGroup& group;
    std::unique_lock<std::mutex>& lock;
    TSteps& steps;
    ~TDone() {
      steps.clear();  // their descriptors and locks let go before a later save of one of them
      lock.lock();
      group.FCommitting = false;
      group.FCommitted.notify_all();
      group.FFull.notify_one();  // the next group may be full already
    }
  } done{*this, lock, steps};
  try {
    CommitSteps(steps);
  } catch (const std::exception& e) {  // no memory, most likely: none of the rest is known to be done
    FailAll(steps, QStringLiteral("Cannot finish saving %1: %2"), QString::fromLocal8Bit(e.what()));
  }
}

void TSaveGroup::Report(const TPendingStep& step, const QString& message) {
  std::lock_guard<std::mutex> lock(FLock);
  FFailures.emplace_back(step.Name, message);
}

void TSaveGroup::DeliverReports() {
  std::lock_guard<std::mutex> reporting(FReporting);
  std::vector<std::pair<QString, QString>> failures;
  {
    std::lock_guard<std::mutex> lock(FLock);
    failures.swap(FFailures);
  }
  if (FReport)
    for (const auto& [name, message] : failures) FReport(name, message);
}

void TSaveGroup::FailAll(TSteps& steps, const QString& pattern, const QString& reason) {
  for (const auto& step : steps) Report(*step, pattern.arg(Quoted(step->Name), reason));
  steps.clear();
}

void TSaveGroup::CommitSteps(TSteps& steps) {
  // 1. The records and the copies, before any file is touched.
  std::vector<int> involved{UndoEntryDescriptor()};
  for (const auto& step : steps) involved.push_back(step->Folder);
  if (const int error = SyncFileSystems(involved)) return FailAll(steps, QStringLiteral("Cannot flush %1 to disk: %2"), SystemReason(error));

  // 2. Each file's own step.
  std::vector<TPendingStep*> written, renamed;
  for (const auto& step : steps) {
    try {
      step->Apply();
      FReplacedFiles.Close(std::exchange(step->Replaced, -1));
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
}
