#pragma once

#include "CloseQueue.h"
#include "FileIdentity.h"
#include "UndoStep.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TSafeRewrite;

// One file's durable step, prepared and recorded but held back until its group commits. It keeps
// the hold (the folder, the file and its lock) and, for a rewrite, the unsynced copy.
struct TPendingStep {
  TPendingStep() = default;
  ~TPendingStep();
  TPendingStep(const TPendingStep&) = delete;
  TPendingStep& operator=(const TPendingStep&) = delete;

  // The step, once the name still shows the file as analysed; not flushed. Raises TEngineError.
  void Apply();

  QString Name;
  int Folder = -1;
  int File = -1;  // after a rename: the copy that took the name
  int Replaced = -1;  // after a rename: the file it replaced, for the group to close
  QByteArray Base;
  TFileIdentity Expected;
  TDurableChange::TKind Kind = TDurableChange::Write;
  qint64 Pos = 0;  // Write: where; Cut: the new size
  QByteArray Data;
  std::unique_ptr<TSafeRewrite> Copy;
  bool KeepTimes = false;
  struct timespec Times[2] {};
  TUndoStep Undo;
};

// The saves of a batch made durable together instead of one flush each. Every file is prepared as
// a single save prepares it (a copy, written but not flushed, or the bytes an in-place write will
// put), and its journal record written unflushed. The commit then runs:
//   1. one flush of each file system involved: the records and the copies reach the disk before
//      any file is touched (a failure here fails every file of the group, none is touched);
//   2. each file in turn: the identity check, then the in-place write, the cut or the rename;
//   3. one flush of each file system that took in-place writes, one fsync per folder renamed in;
//   4. the journal's done marks, in one file, flushed with the next group's records.
// A file that fails in 2 or 3 is reported and the others go on. A group holds at most kMaxFiles
// files, which bounds the open copies and descriptors. A full group is committed on a thread of
// its own while the batch's threads fill the next (at most two groups are open: a thread adding
// to a full one waits), so they go on preparing files while the commit waits for the disk.
// Failures are reported on the threads that add and commit, never on that thread, and a step's
// own failure not within its own Add: a caller that saves on one thread is called back on that
// thread only, after it took the save for done.
class TSaveGroup {
public:
  static constexpr int kMaxFiles = 200;

  explicit TSaveGroup(TUndoOperation::TFailureReport report);
  ~TSaveGroup();  // commits
  TSaveGroup(const TSaveGroup&) = delete;
  TSaveGroup& operator=(const TSaveGroup&) = delete;

  // The batch open in this process, if any.
  static TSaveGroup* Current();
  // Tells this batch from every other of the process, also one made at the same address later.
  quint64 Serial() const { return FSerial; }
  // All may come from any thread; a commit runs alone.
  void Add(std::unique_ptr<TPendingStep> step);
  // Every step added before it is committed when it returns.
  void Commit();
  bool Empty() const;

private:
  using TSteps = std::vector<std::unique_ptr<TPendingStep>>;
  // Commits the group held now, with the lock let go meanwhile.
  void CommitTaken(std::unique_lock<std::mutex>& lock);
  void RunCommitter();
  // Calls the failure report for what the commits found so far, one thread at a time.
  void DeliverReports();
  void CommitSteps(TSteps& steps);
  void FailAll(TSteps& steps, const QString& pattern, const QString& reason);
  void Report(const TPendingStep& step, const QString& message);

  TUndoOperation::TFailureReport FReport;
  std::mutex FReporting;
  mutable std::mutex FLock;
  std::condition_variable FCommitted;  // a commit ended: room for steps, the committer free
  std::condition_variable FFull;  // for the committer: a full group, or the end
  bool FCommitting = false;
  bool FEnding = false;
  TSteps FSteps;
  std::vector<std::pair<QString, QString>> FFailures;  // name, message: not yet reported
  size_t FMaxSteps;  // kMaxFiles, or fewer where the descriptors of two groups would not fit
  TSaveGroup* FOuter = nullptr;
  quint64 FSerial;
  TCloseQueue FReplacedFiles{FMaxSteps};  // a group's: two groups' steps and these fit the budget
  std::thread FCommitter;  // started when the first group is full
};
