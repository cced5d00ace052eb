/*
 * Implements the per-thread lease. The constructor polls a non-blocking flock every 20 ms until it
 * locks the file its name still denotes, then records the device, inode, size and nanosecond
 * modification time. The static methods reach the thread's lease through tActive, which a nested
 * lease saves in FOuter and its destructor restores.
 */
#include "FileLease.h"

#include "EngineError.h"
#include "NativeFile.h"

#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
thread_local TFileLease* tActive = nullptr;
std::function<void(const QString&)> gBeforeCheck;
constexpr int kLockWaitMs = 60'000;  // longer than any save of one file takes

bool StatPath(const QString& path, struct stat& info) {
  return ::stat(EncodeFileName(path).constData(), &info) == 0;
}

qint64 ModifiedNs(const struct stat& info) { return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec; }
}  // namespace

TFileLease::TFileLease(const QString& fileName) : FPath(CanonicalFilePath(fileName)), FOuter(tActive) {
  const QByteArray path = EncodeFileName(FPath);
  // Each attempt reopens the name, so a file that another save renamed into place is the one
  // locked; the wait ends after about 3000 sleeps of 20 ms.
  for (int waited = 0;; waited += 20) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // Returns before tActive is set, so for an unopenable file the static methods keep acting on
    // any outer lease.
    if (fd < 0) return;
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The lock is on what the name meant when it was opened; another save may have put a new
      // file in its place meanwhile, which is the one to hold.
      if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        FFds.push_back(fd);
        break;
      }
    } else if (errno != EWOULDBLOCK) {
      FRefusal = QStringLiteral("Cannot lock \"%1\": %2").arg(fileName, SystemReason(errno));
      ::close(fd);
      return;
    }
    ::close(fd);
    if (waited >= kLockWaitMs) {
      FRefusal = QStringLiteral("\"%1\" is being saved by another program").arg(fileName);
      return;
    }
    QThread::msleep(20);
  }
  tActive = this;
  struct stat info {};
  ::fstat(FFds.front(), &info);
  if (!(info.st_mode & S_IWUSR))  // also when root could write it anyway
    FRefusal = QStringLiteral("\"%1\" is read-only").arg(fileName);
  FDevice = info.st_dev;
  FInode = info.st_ino;
  FSize = info.st_size;
  FModifiedNs = ModifiedNs(info);
}

TFileLease::~TFileLease() {
  for (int fd : FFds) ::close(fd);
  // Only a lease that became active hands the thread back to its outer one.
  if (tActive == this) tActive = FOuter;
}

void TFileLease::Record() {
  struct stat info {};
  if (!StatPath(FPath, info)) throw TEngineError(QStringLiteral("Cannot read \"%1\": %2").arg(FPath, SystemReason(errno)));
  FDevice = info.st_dev;
  FInode = info.st_ino;
  FSize = info.st_size;
  FModifiedNs = ModifiedNs(info);
}

bool TFileLease::Leases(const QString& fileName) const { return CanonicalFilePath(fileName) == FPath; }

void TFileLease::CheckLeased(const QString& fileName) {
  if (!tActive || tActive->FFds.empty() || !tActive->Leases(fileName)) return;
  if (gBeforeCheck) gBeforeCheck(fileName);
  struct stat now {};
  // A vanished name, another inode, or any change of size or of modification time to the
  // nanosecond counts as another program's write.
  if (!StatPath(tActive->FPath, now) || now.st_dev != tActive->FDevice || now.st_ino != tActive->FInode ||
      now.st_size != tActive->FSize || ModifiedNs(now) != tActive->FModifiedNs)
    throw TEngineError(
        QStringLiteral("\"%1\" was changed by another program while saving; nothing written").arg(fileName));
}

void TFileLease::Hold(const QString& fileName, int newContentFd) {
  if (!tActive || !tActive->Leases(fileName)) return;
  // The duplicate keeps the new file's lock in the lease's FFds until the lease is destroyed,
  // however the caller's descriptor is closed.
  const int fd = ::fcntl(newContentFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX | LOCK_NB);  // ours alone: nobody else knows it yet
  tActive->FFds.push_back(fd);
}

void TFileLease::Renew(const QString& fileName) {
  // Re-reads the path, so later checks compare against the holder's own write.
  if (tActive && tActive->Leases(fileName)) tActive->Record();
}

void TFileLease::SetBeforeCheckHook(std::function<void(const QString&)> hook) { gBeforeCheck = std::move(hook); }
