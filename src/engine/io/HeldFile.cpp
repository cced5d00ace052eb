#include "HeldFile.h"

#include "EngineError.h"
#include "LinkedBackup.h"
#include "NativeFile.h"
#include "SafeRewrite.h"
#include "SaveGroup.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QThread>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
std::function<void(const QString&)> gBeforeCheck;
constexpr int kLockWaitMs = 60'000;  // longer than any save of one file takes
constexpr qint64 kChunk = 1 << 20;

TFileIdentity IdentityOfStat(const struct stat& info) {
  return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), Nanoseconds(info.st_mtim),
          Nanoseconds(info.st_ctim)};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

TEngineError ChangedWhileSaving(const QString& fileName) {
  return TEngineError(QStringLiteral("\"%1\" was changed by another program while saving; nothing written").arg(fileName));
}

// The file attributes (chattr) a copy takes, each on its own, as far as its file system has it:
// not immutable or append-only, which would stop the rewrite itself, nor what the file system
// keeps by itself.
void CopyFileFlags(int from, int to) {
  int flags = 0, copied = 0;
  if (::ioctl(from, FS_IOC_GETFLAGS, &flags) != 0 || ::ioctl(to, FS_IOC_GETFLAGS, &copied) != 0) return;
  for (const int flag : {FS_NODUMP_FL, FS_NOATIME_FL, FS_SYNC_FL, FS_NOCOW_FL, FS_COMPR_FL, FS_NOCOMP_FL}) {
    if (!(flags & flag) || (copied & flag)) continue;
    int wanted = copied | flag;
    if (::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0) copied = wanted;
  }
}

// The name a rewrite's copy gets: the prefix and six letters or digits, and nothing else but
// the file's own extension, which copies of earlier versions carried. A user's file that merely
// starts like one (".x.flac.tagwright-notes.txt") is not the program's.
bool IsCopyName(const QByteArray& name, const QByteArray& prefix, const QByteArray& base) {
  const qsizetype dot = base.lastIndexOf('.');
  const QByteArray rest = name.mid(prefix.size() + 6);
  return name.size() >= prefix.size() + 6 && name.startsWith(prefix) &&
         std::all_of(name.cbegin() + prefix.size(), name.cbegin() + prefix.size() + 6,
                     [](char c) { return std::isalnum(uchar(c)) != 0; }) &&
         (rest.isEmpty() || (dot > 0 && rest == base.mid(dot)));
}

}  // namespace

void WriteAllAt(int fd, const char* data, qint64 size, qint64 pos) {
  for (qint64 done = 0; done < size;) {
    const ssize_t put = ::pwrite(fd, data + done, size_t(size - done), off_t(pos + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw put < 0 ? errno : EIO;
    done += put;
  }
}

void CheckNameShows(int folder, const QByteArray& base, const TFileIdentity& identity, const QString& name) {
  if (gBeforeCheck) gBeforeCheck(name);
  struct stat named {};
  if (::fstatat(folder, base.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || IdentityOfStat(named) != identity)
    throw ChangedWhileSaving(name);
}

TFileIdentity IdentityOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? IdentityOfStat(info) : TFileIdentity();
}

void TWriteTarget::Fail(const QString& pattern, int error) const {
  throw TEngineError(pattern.arg(u'"' + FName + u'"', SystemReason(error)));
}

void TWriteTarget::Synced() {
  if (::fsync(FFd) != 0) Fail(QStringLiteral("Cannot flush %1 to disk: %2"), errno);
  FSource->Reload(FFd);
  Renew();
}

void TWriteTarget::WriteAt(qint64 pos, const QByteArray& data, TInPlace mode) {
  const qint64 size = FSource->Size();
  if (pos > size || (mode == TInPlace::WithinFile && pos + data.size() > size) ||
      (mode == TInPlace::MayGrow && pos + data.size() < size))
    throw TEngineError(QStringLiteral("The region to write lies past the end of \"%1\"").arg(FName));
  if (FWriteError) Fail(QStringLiteral("Cannot open %1 for writing: %2"), FWriteError);
  const TDurableChange change{TDurableChange::Write, pos, data.size(), nullptr, &data};
  if (Defer(change)) return;
  TUndoStep step = RecordStep(change);
  CheckUnchanged();
  try {
    WriteAllAt(FFd, data.constData(), data.size(), pos);
  } catch (int error) {
    Fail(QStringLiteral("Cannot write %1: %2"), error);
  }
  Synced();
  step.Done(IdentityOf(FFd), FSource.get());
}

void TWriteTarget::CutAt(qint64 size) {
  if (FWriteError) Fail(QStringLiteral("Cannot open %1 for writing: %2"), FWriteError);
  if (Defer({TDurableChange::Cut, size})) return;
  TUndoStep step = RecordStep({TDurableChange::Cut, size});
  CheckUnchanged();
  if (::ftruncate(FFd, off_t(size)) != 0)
    throw TEngineError(QStringLiteral("Truncating file - ") + SystemReason(errno));
  Synced();
  step.Done(IdentityOf(FFd), FSource.get());
}

void TWriteTarget::CopyAttributesTo(int fd) const {
  struct stat original {};
  if (::fstat(FFd, &original) != 0) return;
  // Only root may give a file to another user: a group member's rewrite keeps the group at least.
  [[maybe_unused]] const bool kept =
      ::fchown(fd, original.st_uid, original.st_gid) == 0 || ::fchown(fd, uid_t(-1), original.st_gid) == 0;
  ::fchmod(fd, original.st_mode & 07777);
  CopyFileFlags(FFd, fd);
  const ssize_t listSize = ::flistxattr(FFd, nullptr, 0);
  if (listSize <= 0) return;
  QByteArray names(listSize, '\0');
  const ssize_t got = ::flistxattr(FFd, names.data(), size_t(names.size()));
  for (const QByteArray& name : names.left(std::max<ssize_t>(got, 0)).split('\0')) {
    if (name.isEmpty()) continue;
    const ssize_t valueSize = ::fgetxattr(FFd, name.constData(), nullptr, 0);
    if (valueSize < 0) continue;
    QByteArray value(valueSize, '\0');
    const ssize_t read = ::fgetxattr(FFd, name.constData(), value.data(), size_t(value.size()));
    if (read >= 0) ::fsetxattr(fd, name.constData(), value.constData(), size_t(read), 0);
  }
}

THeldFile::THeldFile(const QString& fileName) : TWriteTarget(fileName) {
  const QByteArray path = ResolvedName(EncodeFileName(fileName));
  if (path.isEmpty()) throw TEngineError(QStringLiteral("Cannot open \"%1\": %2").arg(DisplayFileName(fileName), SystemReason(errno)));
  FPath = path;
  const qsizetype slash = path.lastIndexOf('/');
  FBase = path.mid(slash + 1);
  FFolder = ::open(slash == 0 ? "/" : path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FFolder < 0) throw TEngineError(QStringLiteral("Cannot open \"%1\": %2").arg(DisplayFileName(fileName), SystemReason(errno)));
  try {
    OpenAndLock();
    FSource = std::make_unique<TFileSource>(FFd, fileName);
    RecoverInterruptedSave();
    RemoveStaleCopies();
  } catch (...) {
    FSource.reset();
    if (FFd >= 0) ::close(FFd);
    ::close(FFolder);
    throw;
  }
}

THeldFile::~THeldFile() {
  if (FPending) FGroup->Add(std::move(FPending));
  FSource.reset();
  if (FFd >= 0) ::close(FFd);
  ::close(FFolder);
}

void THeldFile::OpenAndLock() {
  struct stat info {}, named {};
  for (int waited = 0;; waited += 20) {
    int writeError = 0;
    // O_NONBLOCK: a FIFO or a device in the file's place must not block the save.
    int fd = ::openat(FFolder, FBase.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EISDIR)) {
      writeError = errno;
      fd = ::openat(FFolder, FBase.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0 && errno == ELOOP) throw ChangedWhileSaving(FName);  // a link was put in its place
    if (fd < 0) throw TEngineError(QStringLiteral("Cannot open \"%1\": %2").arg(DisplayFileName(FName), SystemReason(errno)));
    try {
      RequireRegularFile(fd, FName);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The lock is on what the name meant when it was opened; another save may have put a new
      // file in its place meanwhile, which is the one to hold.
      if (::fstat(fd, &info) == 0 && ::fstatat(FFolder, FBase.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(info, named)) {
        FFd = fd;
        FWriteError = writeError;
        break;
      }
    } else if (errno == EWOULDBLOCK && TSaveGroup::Current() && !TSaveGroup::Current()->Empty()) {
      // The batch's own group may hold it (a file saved twice in one batch): commit that first.
      ::close(fd);
      TSaveGroup::Current()->Commit();
      continue;
    } else if (errno != EWOULDBLOCK) {
      const int error = errno;
      ::close(fd);
      throw TEngineError(QStringLiteral("Cannot lock \"%1\": %2").arg(FName, SystemReason(error)));
    }
    ::close(fd);
    if (waited >= kLockWaitMs) throw TEngineError(QStringLiteral("\"%1\" is being saved by another program").arg(FName));
    QThread::msleep(20);
  }
  FIdentity = IdentityOfStat(info);  // as it was when the lock was taken
  FTimes[0] = info.st_atim;
  FTimes[1] = info.st_mtim;
  if (!(info.st_mode & S_IWUSR)) {  // also when root could write it anyway
    ::close(std::exchange(FFd, -1));
    throw TEngineError(QStringLiteral("\"%1\" is read-only").arg(FName));
  }
}

void THeldFile::SetBeforeCheckHook(std::function<void(const QString&)> hook) { gBeforeCheck = std::move(hook); }

void THeldFile::CheckUnchanged() { CheckNameShows(FFolder, FBase, FIdentity, FName); }

void THeldFile::Expect(const TFileIdentity& read) const {
  if (read != FIdentity) throw ChangedWhileSaving(FName);
}

void THeldFile::Renew() { FIdentity = IdentityOf(FFd); }

bool THeldFile::RestoreTimes() {
  if (FPending) return FPending->KeepTimes = true;
  return ::futimens(FFd, FTimes) == 0;
}

void THeldFile::Adopt(int fd) {
  ::close(FFd);
  FFd = fd;
  FWriteError = 0;
  FSource->Reload(FFd);
  Renew();
}

TUndoStep THeldFile::RecordStep(const TDurableChange& change) {
  return TUndoStep::Content(FPath, FIdentity, *FSource, change);
}

bool THeldFile::Defer(const TDurableChange& change, TSafeRewrite* copy) {
  TSaveGroup* group = TSaveGroup::Current();
  if (!group) return false;
  // One step per save: a second one would be written over content the first has not left yet.
  if (FPending) throw TEngineError(QStringLiteral("\"%1\" cannot take two changes in one save of a batch").arg(FName));
  CheckUnchanged();
  auto step = std::make_unique<TPendingStep>();
  step->Name = FName;
  step->Base = FBase;
  step->Expected = FIdentity;
  step->Kind = change.Kind;
  step->Pos = change.Pos;
  if (change.Data) step->Data = *change.Data;
  std::copy(std::begin(FTimes), std::end(FTimes), std::begin(step->Times));
  step->Folder = ::fcntl(FFolder, F_DUPFD_CLOEXEC, 0);
  step->File = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);  // shares the lock, which lasts until the commit
  if (step->Folder < 0 || step->File < 0) Fail(QStringLiteral("Cannot keep %1 open: %2"), errno);
  step->Undo = TUndoStep::Content(FPath, FIdentity, *FSource, change, true);
  if (copy) {
    step->Copy = std::make_unique<TSafeRewrite>(std::move(*copy));
    step->Copy->Detach(step->Folder);
  }
  FPending = std::move(step);
  FGroup = group;
  return true;
}

void THeldFile::ReplaceWith(TSafeRewrite& copy) {
  struct stat info {};
  const bool linked = ::fstat(FFd, &info) == 0 && info.st_nlink > 1;
  // A file with several names keeps its present sequence (TLinkedBackup).
  if (!linked && Defer({TDurableChange::Rewrite, 0, 0, &copy.Source()}, &copy)) return;
  TUndoStep step = RecordStep({TDurableChange::Rewrite, 0, 0, &copy.Source()});
  CheckUnchanged();
  if (linked) {
    ReplaceContentKeepingBackup(copy.Source());
  } else {
    const QByteArray name = copy.Name();
    if (::renameat(FFolder, name.constData(), FFolder, FBase.constData()) != 0) Fail(QStringLiteral("Cannot replace %1: %2"), errno);
    ::fsync(FFolder);  // the rename itself must reach the disk too
    Adopt(copy.Release());
  }
  step.Done(FIdentity, FSource.get());
}

void THeldFile::OverwriteWith(TFileSource& content, qint64 from, qint64 length) {
  if (FWriteError) Fail(QStringLiteral("Cannot open %1 for writing: %2"), FWriteError);
  QByteArray chunk(std::clamp<qint64>(length, 0, kChunk), Qt::Uninitialized);
  for (qint64 pos = 0; pos < length;) {
    const qint64 got = content.ReadInto(from + pos, chunk.data(), std::min<qint64>(kChunk, length - pos));
    if (got <= 0) Fail(QStringLiteral("Cannot read the new content of %1: %2"), got < 0 ? errno : EIO);
    try {
      WriteAllAt(FFd, chunk.constData(), got, pos);
    } catch (int error) {
      Fail(QStringLiteral("Cannot write %1: %2"), error);
    }
    pos += got;
  }
  if (::ftruncate(FFd, off_t(length)) != 0) Fail(QStringLiteral("Cannot write %1: %2"), errno);
  if (::fsync(FFd) != 0) Fail(QStringLiteral("Cannot flush %1 to disk: %2"), errno);
}

void THeldFile::ReplaceContentKeepingBackup(TFileSource& content) {
  // A rename would give only this name the new content. The old content is kept until the new
  // one is complete; where the new content does not fit, the old is put back at once.
  if (FWriteError) Fail(QStringLiteral("Cannot open %1 for writing: %2"), FWriteError);
  TLinkedBackup backup(FFd, FName, Source(), content);
  CheckUnchanged();  // keeping the old content takes a while: no other writer may have come meanwhile
  try {
    OverwriteWith(content, 0, content.Size());
  } catch (const TEngineError& failure) {
    try {
      OverwriteWith(backup.Source(), backup.From(), backup.Size());
    } catch (const TEngineError&) {
      backup.Keep();
      throw TEngineError(failure.Message() + QStringLiteral("; its old content is kept in \"%1\" and the next save puts it back")
                                                 .arg(backup.Path()));
    }
    FSource->Reload(FFd);
    Renew();
    throw TEngineError(failure.Message() + QStringLiteral("; the file is as it was"));
  }
  FSource->Reload(FFd);
  Renew();
  // Another program's write during the overwrite is seen only in the content.
  if (!backup.HoldsNewContent(FFd)) {
    backup.SetAside();
    throw TEngineError(QStringLiteral("\"%1\" was changed by another program while saving; its old content is kept in \"%2\"")
                           .arg(FName, backup.Path()));
  }
}

void THeldFile::RecoverInterruptedSave() {
  FNotes = TLinkedBackup::Recover(FFd, FName, [this](TFileSource& old, qint64 from, qint64 length) {
    OverwriteWith(old, from, length);
    FSource->Reload(FFd);
    Renew();
  });
}

namespace {
QList<QByteArray> ListCopyCandidates(int folderFd) {
  QList<QByteArray> names;
  const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = listFd < 0 ? nullptr : ::fdopendir(listFd);
  if (!folder) {
    if (listFd >= 0) ::close(listFd);
    return names;
  }
  while (const dirent* entry = ::readdir(folder))
    if (std::strstr(entry->d_name, ".tagwright-")) names << QByteArray(entry->d_name);
  ::closedir(folder);
  return names;
}

// The names in the folder that may be the program's copies. A batch lists each folder once, not
// once for every file in it (its own renames change the folder all the time): what a killed save
// left was there before the batch began, and a copy that appears later is a live save's, or one
// that the next save of its file removes.
QList<QByteArray> CopyCandidates(int folderFd) {
  static QMutex mutex;
  static quint64 listedIn = 0;  // the batch the listings below belong to
  static QHash<QPair<quint64, quint64>, QList<QByteArray>> listed;
  const TSaveGroup* group = TSaveGroup::Current();
  struct stat info {};
  if (!group || ::fstat(folderFd, &info) != 0) return ListCopyCandidates(folderFd);
  const QPair<quint64, quint64> folder{quint64(info.st_dev), quint64(info.st_ino)};
  QMutexLocker lock(&mutex);
  if (listedIn != group->Serial()) {
    listed.clear();
    listedIn = group->Serial();
  }
  const auto found = listed.constFind(folder);
  if (found != listed.constEnd()) return *found;
  return *listed.insert(folder, ListCopyCandidates(folderFd));
}
}  // namespace

void THeldFile::RemoveStaleCopies() {
  const QByteArray prefix = '.' + FBase + ".tagwright-";
  for (const QByteArray& name : CopyCandidates(FFolder)) {
    if (!IsCopyName(name, prefix, FBase)) continue;
    const int fd = ::openat(FFolder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::fstatat(FFolder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named))
      ::unlinkat(FFolder, name.constData(), 0);
    ::close(fd);
  }
}

TWorkCopy::TWorkCopy(THeldFile& file) : TWriteTarget(file.Name()), FFile(file) {
  FFolder = file.FolderDescriptor();
  FBase = file.BaseName();
  auto copy = std::make_unique<TSafeRewrite>(file);
  copy->CopyRange(file.Source(), 0, file.Source().Size());
  copy->Finish();
  FCopy = std::move(copy);
  FFd = FCopy->Descriptor();
  FSource = std::make_unique<TFileSource>(FFd, FName);
}

TWorkCopy::~TWorkCopy() { FSource.reset(); }

void TWorkCopy::ReplaceWith(TSafeRewrite& copy) {
  FCopy = std::make_unique<TSafeRewrite>(std::move(copy));
  FFd = FCopy->Descriptor();
  FSource->Reload(FFd);
}

void TWorkCopy::Commit() {
  FCopy->Finish();
  FFile.ReplaceWith(*FCopy);
}
