#include "SafeRewrite.h"

#include "EngineError.h"
#include "FileLease.h"
#include "FileReader.h"
#include "NativeFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {
constexpr qint64 kChunk = 1 << 20;

QString Reason(const QFile& file) { return file.errorString(); }

#ifndef Q_OS_WIN
void CopyExtendedAttributes(const QByteArray& from, int to) {
  const ssize_t listSize = ::listxattr(from.constData(), nullptr, 0);
  if (listSize <= 0) return;
  QByteArray names(listSize, '\0');
  const ssize_t got = ::listxattr(from.constData(), names.data(), size_t(names.size()));
  for (const QByteArray& name : names.left(std::max<ssize_t>(got, 0)).split('\0')) {
    if (name.isEmpty()) continue;
    const ssize_t valueSize = ::getxattr(from.constData(), name.constData(), nullptr, 0);
    if (valueSize < 0) continue;
    QByteArray value(valueSize, '\0');
    const ssize_t read = ::getxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
    if (read >= 0) ::fsetxattr(to, name.constData(), value.constData(), size_t(read), 0);
  }
}
#endif

// The real file behind a chain of links, so that the rename replaces the file, not the link.
QString ResolveTarget(const QString& fileName) { return CanonicalFilePath(fileName); }

void SyncToDisk(QFile& file) {
  if (!file.flush())
    throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(file.fileName(), Reason(file)));
#ifdef Q_OS_WIN
  const bool synced = _commit(file.handle()) == 0;
#else
  const bool synced = ::fsync(file.handle()) == 0;
#endif
  if (!synced)
    throw TEngineError(QStringLiteral("Cannot flush \"%1\" to disk: %2")
                           .arg(file.fileName(), SystemReason(errno)));
}

// The new file gets the original's owner, group, exact mode (set-ID bits included, which a
// change of owner clears, so the mode comes last) and extended attributes, ACLs among them.
void CopyOwnerAndPermissions(const QString& from, QFile& to) {
#ifdef Q_OS_WIN
  to.setPermissions(QFile::permissions(from));
#else
  const QByteArray path = EncodeFileName(from);
  struct stat original;
  if (::stat(path.constData(), &original) != 0) return;
  [[maybe_unused]] int ignored = ::fchown(to.handle(), original.st_uid, original.st_gid);
  ::fchmod(to.handle(), original.st_mode & 07777);
  CopyExtendedAttributes(path, to.handle());
#endif
}

bool ReplaceAtomically(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
  return MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
  if (!RenameFile(from, to)) return false;
  SyncFolder(QFileInfo(to).absolutePath());  // the rename itself must reach the disk too
  return true;
#endif
}
}  // namespace

void RemoveStaleTemporaryFiles(const QString& fileName) {
#ifndef Q_OS_WIN
  const QFileInfo target(ResolveTarget(fileName));
  const QString prefix = u'.' + target.fileName() + QStringLiteral(".tagwright-");
  for (const QString& name : FolderEntries(target.absolutePath())) {
    if (!name.startsWith(prefix) || name == prefix + QStringLiteral("backup")) continue;  // a save to finish, not to drop
    const QByteArray path = EncodeFileName(target.absolutePath() + u'/' + name);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.constData());
    ::close(fd);
  }
#endif
}

TSafeRewrite::TSafeRewrite(const QString& fileName) : FTarget(ResolveTarget(fileName)) {
  const QFileInfo target(FTarget);
  // Hidden, and with the file's own extension, so that a step run on the copy knows its format.
  const QString suffix = target.suffix().isEmpty() ? QString() : u'.' + target.suffix();
  if (!FTemp.CreateUnique(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                              QStringLiteral(".tagwright-"),
                          suffix))
    throw TEngineError(QStringLiteral("Cannot create a temporary file in \"%1\": %2")
                           .arg(target.absolutePath(), FTemp.errorString()));
#ifndef Q_OS_WIN
  ::flock(FTemp.handle(), LOCK_EX | LOCK_NB);  // marks it as in use until it is closed
#endif
  if (StatFile(FTarget).Exists) CopyOwnerAndPermissions(FTarget, FTemp);
}

TSafeRewrite::~TSafeRewrite() {
  if (!FCommitted) FTemp.Remove();
}

void TSafeRewrite::Write(const QByteArray& data) {
  if (FTemp.write(data) != data.size())
    throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(FTemp.fileName(), Reason(FTemp)));
}

void TSafeRewrite::CopyRange(QFile& source, qint64 from, qint64 length) {
  if (!source.seek(from))
    throw TEngineError(QStringLiteral("Cannot seek in \"%1\": %2").arg(source.fileName(), Reason(source)));
  // One buffer for the whole copy: a fresh one per chunk costs page faults on every chunk.
  QByteArray chunk(std::clamp<qint64>(length, 0, kChunk), Qt::Uninitialized);
  while (length > 0) {
    const qint64 got = source.read(chunk.data(), std::min(length, kChunk));
    if (got <= 0)
      throw TEngineError(QStringLiteral("Cannot read \"%1\": %2")
                             .arg(source.fileName(),
                                  got == 0 ? QStringLiteral("unexpected end of file") : Reason(source)));
    if (FTemp.write(chunk.constData(), got) != got)
      throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(FTemp.fileName(), Reason(FTemp)));
    length -= got;
  }
}

void TSafeRewrite::Finish() { SyncToDisk(FTemp); }

void TSafeRewrite::Unlock() {
#ifndef Q_OS_WIN
  ::flock(FTemp.handle(), LOCK_UN);
#endif
}

namespace {
QString BackupName(const QString& target) {
  const QFileInfo info(target);
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tagwright-backup");
}

bool SeveralNames(const QString& target) {
  struct stat info;
  return ::stat(EncodeFileName(target).constData(), &info) == 0 && info.st_nlink > 1;
}

void SyncFolderOf(const QString& path) { SyncFolder(QFileInfo(path).absolutePath()); }

// Writes source's whole content over target's, which keeps its inode and so every name it has.
void OverwriteContent(QFile& source, const QString& target) {
  TFile out(target);
  if (!out.Open(QIODevice::ReadWrite))
    throw TEngineError(QStringLiteral("Cannot open \"%1\" for writing: %2").arg(target, Reason(out)));
  if (!source.seek(0)) throw TEngineError(QStringLiteral("Cannot read \"%1\"").arg(source.fileName()));
  for (;;) {
    const QByteArray chunk = source.read(kChunk);
    if (chunk.isEmpty()) break;
    if (out.write(chunk) != chunk.size())
      throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(target, Reason(out)));
  }
  if (!source.atEnd()) throw TEngineError(QStringLiteral("Cannot read \"%1\"").arg(source.fileName()));
  if (!out.resize(source.size())) throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(target, Reason(out)));
  SyncToDisk(out);
}
}  // namespace

void RecoverInterruptedSave(const QString& fileName) {
  const QString target = ResolveTarget(fileName);
  const QString backup = BackupName(target);
  if (!StatFile(backup).Exists) return;
  // A save of a file with several names was cut short while it wrote the new content: the
  // complete old content is put back first.
  TFile old(backup);
  OpenForReading(old);
  OverwriteContent(old, target);
  RemoveFile(backup);
  TFileLease::Renew(target);
}

void TSafeRewrite::CommitIntoLinkedFile() {
  // A rename would give only this name the new content. The verified copy is written into the
  // file itself instead, with the old content kept aside until that is complete.
  const QString backup = BackupName(FTarget);
  {
    TFile original(FTarget);
    OpenForReading(original);
    TSafeRewrite saved(backup);
    saved.CopyRange(original, 0, original.size());
    saved.Finish();
    saved.FCommitted = true;
    saved.FTemp.close();
    if (!ReplaceAtomically(saved.FTemp.fileName(), backup))
      throw TEngineError(QStringLiteral("Cannot keep the old content of \"%1\": %2")
                             .arg(FTarget, SystemReason(errno)));
  }
  SyncFolderOf(backup);
  OverwriteContent(FTemp, FTarget);
  RemoveFile(backup);
  FTemp.Remove();
  FCommitted = true;
  TFileLease::Renew(FTarget);
}

void TSafeRewrite::Commit() {
  TFileLease::CheckLeased(FTarget);
  if (SeveralNames(FTarget)) {
    CommitIntoLinkedFile();
    return;
  }
  TFileLease::Hold(FTarget, FTemp.handle());
  FTemp.close();
  if (!ReplaceAtomically(FTemp.fileName(), FTarget))
    throw TEngineError(QStringLiteral("Cannot replace \"%1\": %2")
                           .arg(FTarget, SystemReason(errno)));
  FCommitted = true;
  TFileLease::Renew(FTarget);
}

namespace {
// A link at this name is replaced, not followed: extracted pictures land in shared folders.
void ReplaceWithNewFile(const QString& fileName, const std::function<void(TFile&)>& fill) {
  const QFileInfo info(fileName);
  QDir().mkpath(info.absolutePath());
  TFile temp{QString()};
  if (!temp.CreateUnique(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tagwright-"),
                         QString()))
    throw TEngineError(QStringLiteral("Cannot create a file in \"%1\": %2")
                           .arg(info.absolutePath(), temp.errorString()));
  try {
    fill(temp);
    if (!temp.flush())
      throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, temp.errorString()));
#ifndef Q_OS_WIN
    ::fchmod(temp.handle(), 0644);
#endif
    temp.close();
    if (!ReplaceAtomically(temp.fileName(), info.absoluteFilePath()))
      throw TEngineError(QStringLiteral("Cannot create \"%1\": %2").arg(fileName, SystemReason(errno)));
  } catch (...) {
    temp.Remove();
    throw;
  }
}
}  // namespace

void WriteFileReplacing(const QString& fileName, QFile& source, qint64 from, qint64 length) {
  ReplaceWithNewFile(fileName, [&](TFile& temp) {
    if (!source.seek(from))
      throw TEngineError(QStringLiteral("Cannot seek in \"%1\"").arg(source.fileName()));
    for (qint64 left = length; left > 0;) {
      const QByteArray chunk = source.read(std::min(left, kChunk));
      if (chunk.isEmpty() || temp.write(chunk) != chunk.size())
        throw TEngineError(QStringLiteral("Cannot copy to \"%1\"").arg(fileName));
      left -= chunk.size();
    }
  });
}

void WriteFileReplacing(const QString& fileName, const QByteArray& data) {
  ReplaceWithNewFile(fileName, [&](TFile& temp) {
    if (temp.write(data) != data.size())
      throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, temp.errorString()));
  });
}

void WriteInPlace(const QString& fileName, qint64 pos, const QByteArray& data, TInPlace mode) {
  TFile file(fileName);
  if (!file.Open(QIODevice::ReadWrite | QIODevice::Unbuffered))
    throw TEngineError(QStringLiteral("Cannot open \"%1\" for writing: %2").arg(fileName, Reason(file)));
  if (pos > file.size() || (mode == TInPlace::WithinFile && pos + data.size() > file.size()) ||
      (mode == TInPlace::MayGrow && pos + data.size() < file.size()))
    throw TEngineError(QStringLiteral("The region to write lies past the end of \"%1\"").arg(fileName));
  TFileLease::CheckLeased(fileName);
  if (!file.seek(pos) || file.write(data) != data.size())
    throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, Reason(file)));
  SyncToDisk(file);
  TFileLease::Renew(fileName);
}

void TruncateFile(const QString& fileName, qint64 size) {
  TFileLease::CheckLeased(fileName);
  TFile file(fileName);
  if (!file.Open(QIODevice::ReadWrite) || !file.resize(size))
    throw TEngineError(QStringLiteral("Truncating file - ") + Reason(file));
  SyncToDisk(file);
  TFileLease::Renew(fileName);
}

#ifdef Q_OS_WIN
struct TFileSizeLimit::Saved {};
TFileSizeLimit::TFileSizeLimit(qint64) {}
TFileSizeLimit::~TFileSizeLimit() = default;
#else
struct TFileSizeLimit::Saved {
  struct rlimit limit {};
  struct sigaction action {};
};

TFileSizeLimit::TFileSizeLimit(qint64 limit) : FSaved(std::make_unique<Saved>()) {
  if (::getrlimit(RLIMIT_FSIZE, &FSaved->limit) != 0) {
    FSaved.reset();
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &FSaved->action);
  struct rlimit bounded = FSaved->limit;
  bounded.rlim_cur = std::min<rlim_t>(FSaved->limit.rlim_cur, rlim_t(std::max<qint64>(limit, 0)));
  ::setrlimit(RLIMIT_FSIZE, &bounded);
}

TFileSizeLimit::~TFileSizeLimit() {
  if (!FSaved) return;
  ::setrlimit(RLIMIT_FSIZE, &FSaved->limit);
  ::sigaction(SIGXFSZ, &FSaved->action, nullptr);
}
#endif

void CompareRanges(QFile& a, qint64 aFrom, QFile& b, qint64 bFrom, qint64 length,
                   const QString& what) {
  if (!a.seek(aFrom) || !b.seek(bFrom)) throw TEngineError(what + QStringLiteral(" differs"));
  QByteArray left(std::clamp<qint64>(length, 0, kChunk), Qt::Uninitialized), right(left.size(), Qt::Uninitialized);
  while (length > 0) {
    const qint64 n = std::min(length, kChunk);
    if (a.read(left.data(), n) != n || b.read(right.data(), n) != n ||
        std::memcmp(left.constData(), right.constData(), size_t(n)) != 0)
      throw TEngineError(what + QStringLiteral(" differs"));
    length -= n;
  }
}
