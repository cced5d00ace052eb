#pragma once

#include "FileIdentity.h"
#include "FileReader.h"
#include "UndoStep.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ctime>
#include <functional>
#include <memory>

class TSafeRewrite;
class TSaveGroup;
struct TPendingStep;

// Raises "... was changed by another program while saving; nothing written" unless the name
// `base` in `folder` shows, without following a link, the file with this identity.
void CheckNameShows(int folder, const QByteArray& base, const TFileIdentity& identity, const QString& name);
// Writes all of data at pos; raises the errno of a failed write.
void WriteAllAt(int fd, const char* data, qint64 size, qint64 pos);

enum class TInPlace { WithinFile, MayGrow };

// What a save or a removal writes into, through descriptors it holds, never by name: in-place
// writes and cuts, and rewrites (TSafeRewrite) made in its folder that take its place.
class TWriteTarget {
public:
  virtual ~TWriteTarget() = default;
  TWriteTarget(const TWriteTarget&) = delete;
  TWriteTarget& operator=(const TWriteTarget&) = delete;

  const QString& Name() const { return FName; }  // the user's name, for messages
  TFileSource& Source() { return *FSource; }
  int FolderDescriptor() const { return FFolder; }
  const QByteArray& BaseName() const { return FBase; }

  // Overwrites [pos, pos + data.size()) with one write and syncs it. Only for changes that move
  // nothing behind them: within the file, or (MayGrow) a tag at its end that is not shorter
  // than the one it replaces.
  void WriteAt(qint64 pos, const QByteArray& data, TInPlace mode = TInPlace::WithinFile);
  // Cuts the file to `size` bytes (a tag at its end) and syncs it.
  void CutAt(qint64 size);
  // Puts a finished, verified rewrite in the target's place (TSafeRewrite::Commit).
  virtual void ReplaceWith(TSafeRewrite& copy) = 0;
  // A rewrite takes the target's owner, group, exact mode (set-ID bits too, so the mode comes
  // after the owner) and extended attributes, ACLs among them.
  void CopyAttributesTo(int fd) const;

protected:
  explicit TWriteTarget(QString name) : FName(std::move(name)) {}
  // Raises when the target is not the file analysed any more; nothing is written then.
  virtual void CheckUnchanged() {}
  // After the holder's own durable step: the content as it is now is the one analysed.
  virtual void Renew() {}
  // Before a durable step of the user's file: the undo journal's record of it (done after it).
  virtual TUndoStep RecordStep(const TDurableChange&) { return {}; }
  // In a batch (TSaveGroup), the step is recorded and held back for the group's commit: true.
  // copy: a rewrite's, which the group then keeps.
  virtual bool Defer(const TDurableChange&, TSafeRewrite* = nullptr) { return false; }
  void Synced();
  // pattern: %1 the quoted name, %2 the system's reason.
  [[noreturn]] void Fail(const QString& pattern, int error) const;

  QString FName;
  int FFolder = -1;
  QByteArray FBase;
  int FFd = -1;
  int FWriteError = 0;  // why the file could be opened for reading only
  std::unique_ptr<TFileSource> FSource;
};

// The user's file from the analysis to the last durable step of a save or a removal. The name
// is resolved once: its folder is opened, the file is opened in that folder without following
// a link there, locked against other saves (an advisory lock), and its identity recorded. Every
// read and write goes through these descriptors. Before every in-place write, cut and rename the
// name must still show the held file as it was analysed (device and inode, size, modification
// and change time); otherwise nothing is written and the save fails with "... was changed by
// another program while saving; nothing written". So a save lands on the file it analysed or on
// none, whatever renames, links or other writers do meanwhile.
class THeldFile : public TWriteTarget {
public:
  // Raises why the file cannot be saved: it cannot be opened, it is read-only for its owner
  // (also for root), or another save holds it for too long. What an earlier save left is
  // finished or cleared first: a save of a file with several names that was cut short while it
  // wrote the new content is undone from the old content it kept (TLinkedBackup), whichever name
  // it came through, and copies that killed saves of this file left (no live save holds their
  // lock) are removed.
  explicit THeldFile(const QString& fileName);
  ~THeldFile() override;

  const TFileIdentity& Identity() const { return FIdentity; }
  const QByteArray& Path() const { return FPath; }
  // What the user should know about that recovery.
  const QStringList& Notes() const { return FNotes; }
  // Raises the message above when `read` (what the caller's tags came from) is not this file
  // as it is now.
  void Expect(const TFileIdentity& read) const;
  void RemoveStaleCopies();
  // The access and modification times the file had when it was opened; false (errno) on failure.
  bool RestoreTimes();
  void ReplaceWith(TSafeRewrite& copy) override;

  // Tests only: runs at the start of every check, to play another program at that moment.
  static void SetBeforeCheckHook(std::function<void(const QString& fileName)> hook);

protected:
  void CheckUnchanged() override;
  void Renew() override;
  TUndoStep RecordStep(const TDurableChange& change) override;
  bool Defer(const TDurableChange& change, TSafeRewrite* copy = nullptr) override;

private:
  void OpenAndLock();
  void RecoverInterruptedSave();
  void Adopt(int fd);
  // With several names the verified content is written into the file itself, the old content
  // kept (TLinkedBackup) until that is complete.
  void ReplaceContentKeepingBackup(TFileSource& content);
  void OverwriteWith(TFileSource& content, qint64 from, qint64 length);

  QByteArray FPath;  // the resolved name
  TFileIdentity FIdentity;
  struct timespec FTimes[2] {};
  QStringList FNotes;
  // This save's step, held back for its group; handed to it when the save is over, so that no
  // commit on another thread takes it while the save still works on it.
  std::unique_ptr<TPendingStep> FPending;
  TSaveGroup* FGroup = nullptr;
};

// The copy a save with "Remove tag before write" works on: the removal and the save write into
// it as into the file (a rewrite of it simply takes its place: no name, no rename), and one
// commit puts it in the file's place.
class TWorkCopy : public TWriteTarget {
public:
  explicit TWorkCopy(THeldFile& file);
  ~TWorkCopy() override;
  void ReplaceWith(TSafeRewrite& copy) override;
  void Commit();

private:
  THeldFile& FFile;
  std::unique_ptr<TSafeRewrite> FCopy;
};
