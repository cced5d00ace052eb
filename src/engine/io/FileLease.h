#pragma once

#include <QString>
#include <functional>
#include <vector>

// A save or a removal holds its file from the analysis to the last write:
// - an advisory lock, so that saves of one file by Tagwright processes run one after another;
// - the file's identity as analysed (device, inode, size, modification time), which every
//   durable step (an in-place write, a cut, the rename of a rewrite) checks first, so that a
//   file another program changed meanwhile is never written at offsets taken from the old one.
// One lease is active per thread; the durable steps find it through CheckLeased/Renew.
class TFileLease {
public:
  // Waits (bounded) for the lock. A file that cannot be opened leaves the lease idle: the
  // analysis then says what is wrong.
  explicit TFileLease(const QString& fileName);
  // Why the file must not be written (read-only for its owner, locked too long); empty when it may.
  const QString& Refusal() const { return FRefusal; }
  // Whether the lock is held (a file that cannot be opened leaves it idle).
  bool Held() const { return !FFds.empty(); }
  ~TFileLease();
  TFileLease(const TFileLease&) = delete;
  TFileLease& operator=(const TFileLease&) = delete;

  // Before a durable step on `fileName`: raises TEngineError when it is the leased file and no
  // longer the one analysed. Nothing for other files or without a lease.
  static void CheckLeased(const QString& fileName);
  // Before a rewrite's rename: its new content, soon the leased file, is locked too.
  static void Hold(const QString& fileName, int newContentFd);
  // After the lease holder's own durable step: the file as it is now is the one analysed.
  static void Renew(const QString& fileName);

  // Tests only: runs before each check, to play another program writing at that moment.
  static void SetBeforeCheckHook(std::function<void(const QString& fileName)> hook);

private:
  void Record();
  bool Leases(const QString& fileName) const;

  QString FPath;  // the real file, links resolved
  QString FRefusal;
  std::vector<int> FFds;
  quint64 FDevice = 0, FInode = 0;
  qint64 FSize = 0, FModifiedNs = 0;
  TFileLease* FOuter = nullptr;
};
