/*
 * Writes a file's new content into a temporary file in the target's own folder, then hands it to
 * the target to replace the old file. TSafeRewrite opens an anonymous O_TMPFILE where the file
 * system allows it, and otherwise a hidden file named prefix plus six random characters. It locks
 * that file and copies the target's attributes onto it. Callers write or copy ranges into it,
 * optionally read each chunk back, then Finish to fsync and Commit. Name links an anonymous file
 * into the folder, and Release gives the descriptor away. Helpers replace small files by temp file
 * and rename, and compare two byte ranges.
 */
#include "SafeRewrite.h"

#include "EngineError.h"
#include "FileReader.h"
#include "NativeFile.h"
#include "SaveGroup.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {
// Plain copies and WriteFileReplacing move data in 1 MiB chunks.
constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kCompareChunk = 256 << 10;  // both halves stay in the core's cache for the memcmp

#ifdef Q_OS_WIN
// MOVEFILE_REPLACE_EXISTING overwrites the target, and MOVEFILE_WRITE_THROUGH returns only once
// the move is on disk.
bool ReplaceAtomically(const QString& from, const QString& to) {
  return MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
#else
// rename replaces the target in one step, so readers see either the old file or the new one, never
// a partly written one.
bool ReplaceAtomically(const QString& from, const QString& to) {
  if (!RenameFile(from, to)) return false;
  SyncFolder(QFileInfo(to).absolutePath());  // the rename itself must reach the disk too
  return true;
}
#endif

// Six characters from 62 choices give 62^6 possible names per prefix.
QByteArray UniqueSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray unique;
  for (int k = 0; k < 6; ++k) unique += kLetters[QRandomGenerator::global()->bounded(62)];
  return unique;
}

// Loops over short writes and retries after EINTR. A write of zero bytes is turned into EIO so the
// loop cannot spin forever. Errors are thrown as a plain int, which the callers turn into
// TEngineError.
void WriteAll(int fd, const char* data, qint64 size) {
  for (qint64 done = 0; done < size;) {
    const ssize_t put = ::write(fd, data + done, size_t(size - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw put < 0 ? errno : EIO;
    done += put;
  }
}
}  // namespace

TSafeRewrite::TSafeRewrite(TWriteTarget& target)
    : FTarget(&target), FTargetName(target.Name()), FFolder(target.FolderDescriptor()),
      FPrefix('.' + target.BaseName() + ".tagwright-") {
  // Anonymous where the file system allows it, a hidden name elsewhere.
  FFd = ::openat(FFolder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only these errors mean O_TMPFILE is unsupported. Any other error, such as a permission error,
  // skips the fallback and is reported straight away.
  const bool unsupported = FFd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
  for (int attempt = 0; unsupported && FFd < 0 && attempt < 100; ++attempt) {
    FName = FPrefix + UniqueSuffix();
    FFd = ::openat(FFolder, FName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name collision leads to another try. Any other error stops the loop, leaving errno
    // for the message below.
    if (FFd < 0 && errno != EEXIST) break;
  }
  if (FFd < 0) {
    FName.clear();
    throw TEngineError(QStringLiteral("Cannot create a temporary file in the folder of \"%1\": %2")
                           .arg(target.Name(), SystemReason(errno)));
  }
  ::flock(FFd, LOCK_EX | LOCK_NB);  // marks it as in use until it is closed
  // Attributes are set before any content is written, so the new file carries them from the start.
  target.CopyAttributesTo(FFd);
}

// The moved-from object ends with no descriptor and no name, so its destructor neither unlinks nor
// closes anything.
TSafeRewrite::TSafeRewrite(TSafeRewrite&& other) noexcept
    : FTarget(other.FTarget), FTargetName(std::move(other.FTargetName)), FFolder(other.FFolder), FPrefix(std::move(other.FPrefix)),
      FFd(std::exchange(other.FFd, -1)), FName(std::move(other.FName)), FSource(std::move(other.FSource)) {
  other.FName.clear();
}

// FSource reads through FFd, so it is dropped first. An anonymous file vanishes on close; only a
// named one has to be unlinked.
TSafeRewrite::~TSafeRewrite() {
  FSource.reset();
  if (FFd < 0) return;
  if (!FName.isEmpty()) ::unlinkat(FFolder, FName.constData(), 0);
  ::close(FFd);
}

// The pattern's %1 receives "the new copy of" plus the target name, and %2 receives the system's
// reason.
void TSafeRewrite::Fail(const QString& pattern, int error) const {
  throw TEngineError(pattern.arg(QStringLiteral("the new copy of \"%1\"").arg(FTargetName), SystemReason(error)));
}

void TSafeRewrite::Write(const QByteArray& data) {
  try {
    WriteAll(FFd, data.constData(), data.size());
  } catch (int error) {
    Fail(QStringLiteral("Cannot write %1: %2"), error);
  }
}

void TSafeRewrite::CopyRange(TFileSource& source, qint64 from, qint64 length) { Copy(source, from, length, false); }

// Returns the offset in the temporary file where the copied range begins, taken from the file
// position before copying.
qint64 TSafeRewrite::CopyRangeChecked(TFileSource& source, qint64 from, qint64 length) {
  const off_t at = ::lseek(FFd, 0, SEEK_CUR);
  if (at < 0) Fail(QStringLiteral("Cannot write %1: %2"), errno);
  Copy(source, from, length, true);
  return at;
}

void TSafeRewrite::Copy(TFileSource& source, qint64 from, qint64 length, bool readBack) {
  // One buffer for the whole copy: a fresh one per chunk costs page faults on every chunk. A
  // chunk read back is compared while both halves are still in the processor's cache.
  const qint64 step = readBack ? kCompareChunk : kChunk;
  // The buffer is min(length, step) long, so a small copy does not allocate a whole chunk. A
  // negative length gives an empty buffer, and the loop does not run.
  QByteArray chunk(std::clamp<qint64>(length, 0, step), Qt::Uninitialized), back(readBack ? chunk.size() : 0, Qt::Uninitialized);
  for (qint64 pos = from; pos < from + length;) {
    // A read of 0 bytes means the source ended early. A negative read reports errno.
    const qint64 got = source.ReadInto(pos, chunk.data(), std::min(from + length - pos, step));
    if (got <= 0)
      throw TEngineError(QStringLiteral("Cannot read \"%1\": %2")
                             .arg(source.FileName(), got == 0 ? QStringLiteral("unexpected end of file") : SystemReason(errno)));
    // The position before the write is where pread reads the chunk back to compare it.
    const off_t written = readBack ? ::lseek(FFd, 0, SEEK_CUR) : 0;
    try {
      WriteAll(FFd, chunk.constData(), got);
    } catch (int error) {
      Fail(QStringLiteral("Cannot write %1: %2"), error);
    }
    if (readBack && (written < 0 || ::pread(FFd, back.data(), size_t(got), written) != got ||
                     std::memcmp(back.constData(), chunk.constData(), size_t(got)) != 0))
      throw TEngineError(QStringLiteral("the copy of \"%1\" reads back different bytes").arg(source.FileName()));
    pos += got;
  }
}

// When a save group is current, the fsync is skipped here.
void TSafeRewrite::Finish() {
  if (!TSaveGroup::Current() && ::fsync(FFd) != 0) Fail(QStringLiteral("Cannot flush %1 to disk: %2"), errno);
}

// After this call, Name() and the destructor's unlink work in `folder` instead of the target's
// folder.
void TSafeRewrite::Detach(int folder) {
  FTarget = nullptr;
  FFolder = folder;
}

// The same source object is reused, reloaded on FFd so that it sees what has been written since.
TFileSource& TSafeRewrite::Source() {
  if (FSource)
    FSource->Reload(FFd);
  else
    FSource = std::make_unique<TFileSource>(FFd, FTargetName);
  return *FSource;
}

// The path reaches the open descriptor through /proc. It works even for an anonymous file, but
// only while FFd stays open.
QString TSafeRewrite::LibraryPath() const { return QStringLiteral("/proc/self/fd/%1").arg(FFd); }


void TSafeRewrite::Commit() { FTarget->ReplaceWith(*this); }

namespace {
// linkat's AT_EMPTY_PATH names the descriptor itself but needs a privilege many kernels ask of
// the caller (and sandboxes may refuse the call); the link through /proc needs none but walks a
// path. Once refused, the first is not tried again.
std::atomic<bool> gEmptyPathRefused{false};

// Returns 0, or -1 with errno set. EEXIST does not mark AT_EMPTY_PATH as refused, because the
// caller simply tries another name; any other failure turns AT_EMPTY_PATH off for the whole
// process. AT_SYMLINK_FOLLOW makes linkat link the file that the /proc entry points to, not the
// entry itself.
int LinkDescriptor(int fd, int folder, const QByteArray& name) {
#ifdef AT_EMPTY_PATH
  if (!gEmptyPathRefused.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    gEmptyPathRefused = true;
  }
#endif
  const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
  return ::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW);
}
}  // namespace

// A file that already has a name keeps it. After 100 collisions the name stays empty and an empty
// name is returned.
QByteArray TSafeRewrite::Name() {
  for (int attempt = 0; FName.isEmpty() && attempt < 100; ++attempt) {
    const QByteArray name = FPrefix + UniqueSuffix();
    if (LinkDescriptor(FFd, FFolder, name) == 0)
      FName = name;
    else if (errno != EEXIST)
      Fail(QStringLiteral("Cannot name %1: %2"), errno);
  }
  return FName;
}

// The caller now owns the descriptor. With the name cleared, the destructor neither unlinks nor
// closes, so a named link stays in the folder.
int TSafeRewrite::Release() {
  FSource.reset();
  FName.clear();
  return std::exchange(FFd, -1);
}

namespace {
// A link at this name is replaced, not followed: extracted pictures land in shared folders.
void ReplaceWithNewFile(const QString& fileName, const std::function<void(TFile&)>& fill) {
  const QFileInfo info(fileName);
  QDir().mkpath(info.absolutePath());
  // The name starts empty; CreateUnique sets it.
  TFile temp{QString()};
  // The temporary file sits in the target's folder, so the rename stays on one file system and can
  // be atomic.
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
    // The file is closed before the rename so that everything written has been handed to the
    // system.
    if (!ReplaceAtomically(temp.fileName(), info.absoluteFilePath()))
      throw TEngineError(QStringLiteral("Cannot create \"%1\": %2").arg(fileName, SystemReason(errno)));
  } catch (...) {
    // On any failure the temporary file is removed and the error is passed on.
    temp.Remove();
    throw;
  }
}
}  // namespace

// An empty chunk means the source ended before `length` bytes had been read.
void WriteFileReplacing(const QString& fileName, TFileSource& source, qint64 from, qint64 length) {
  ReplaceWithNewFile(fileName, [&](TFile& temp) {
    for (qint64 pos = from; pos < from + length;) {
      const QByteArray chunk = source.ReadAt(pos, std::min(from + length - pos, kChunk));
      if (chunk.isEmpty() || temp.write(chunk) != chunk.size())
        throw TEngineError(QStringLiteral("Cannot copy to \"%1\"").arg(fileName));
      pos += chunk.size();
    }
  });
}

void WriteFileReplacing(const QString& fileName, const QByteArray& data) {
  ReplaceWithNewFile(fileName, [&](TFile& temp) {
    if (temp.write(data) != data.size())
      throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, temp.errorString()));
  });
}

// Throws "<what> differs" at the first mismatch or short read. A zero length passes.
void CompareRanges(TFileSource& a, qint64 aFrom, TFileSource& b, qint64 bFrom, qint64 length,
                   const QString& what) {
  QByteArray left(std::clamp<qint64>(length, 0, kCompareChunk), Qt::Uninitialized), right(left.size(), Qt::Uninitialized);
  for (qint64 done = 0; done < length;) {
    const qint64 n = std::min(length - done, kCompareChunk);
    if (a.ReadInto(aFrom + done, left.data(), n) != n || b.ReadInto(bFrom + done, right.data(), n) != n ||
        std::memcmp(left.constData(), right.constData(), size_t(n)) != 0)
      throw TEngineError(what + QStringLiteral(" differs"));
    done += n;
  }
  // A negative length skips the loop, so it is caught here and reported as a difference.
  if (length < 0) throw TEngineError(what + QStringLiteral(" differs"));
}
