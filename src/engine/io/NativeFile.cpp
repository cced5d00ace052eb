/*
 * Wraps POSIX file calls so that a file name whose bytes are not valid UTF-8 still survives a
 * round trip through QString. DecodeFileName turns each byte that is not part of a valid sequence
 * into one escape unit in U+DC80..U+DCFF. EncodeFileName turns each such unit back into its byte,
 * and DisplayFileName shows those units as U+FFFD. The functions here that take a QString name
 * encode it before the system call. Besides TFile's open, create and remove, the file offers stat,
 * rename, folder listing and syncing, name resolution through /proc/self/fd, a rename that never
 * replaces, and a one-device deletion of a folder's content.
 */
#include "NativeFile.h"

#include <QByteArrayView>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Adding a byte gives its escape unit: 0xE9 becomes 0xDC00 + 0xE9 = U+DCE9. Subtracting the base
// turns it back into the byte.
constexpr char16_t kEscapeBase = 0xDC00;  // bytes 0x80..0xFF become U+DC80..U+DCFF

// Bytes below 0x80 are always kept as themselves, so only this upper half of the low-surrogate
// range is ever produced as an escape.
bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// The length of the valid UTF-8 sequence at bytes[i], or 0 when there is none.
int ValidSequenceAt(const QByteArray& bytes, qsizetype i, char32_t& codePoint) {
  const auto byte = [&](qsizetype k) { return uchar(bytes[k]); };
  const uchar lead = byte(i);
  int length;
  char32_t minimum;
  // The lead bytes 0xC0 and 0xC1 are left out because they could only start overlong two-byte
  // forms. Worked example: E2 82 AC gives length 3 and 0x02, then (0x02<<6)|0x02 = 0x82, then
  // (0x82<<6)|0x2C = 0x20AC, which is at least 0x800, so the result is 3.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the name is not valid, so each of its bytes is escaped on its
  // own.
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  // An encoded surrogate such as ED B2 80 would decode to an escape unit and then re-encode as the
  // single byte 0x80. Rejecting it escapes its three bytes one by one instead, which keeps the
  // round trip exact.
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  return codePoint < minimum || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

// The mode is tested against ReadWrite as a whole because ReadWrite is ReadOnly|WriteOnly. Every
// descriptor is opened close-on-exec.
int OpenFlags(QIODevice::OpenMode mode) {
  int flags = O_CLOEXEC;
  if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
    flags |= O_RDWR;
  else
    flags |= (mode & QIODevice::WriteOnly) ? O_WRONLY : O_RDONLY;
  if (mode & QIODevice::Truncate) flags |= O_TRUNC;
  return flags;
}
}  // namespace

// The byte-wise path is taken only when the whole name is invalid UTF-8. For example, 'a' E9 'b'
// decodes to "a", U+DCE9, "b".
QString DecodeFileName(const QByteArray& bytes) {
  if (QByteArrayView(bytes).isValidUtf8()) return QString::fromUtf8(bytes);
  QString name;
  name.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    char32_t codePoint = 0;
    if (uchar(bytes[i]) < 0x80) {
      name += QChar(uchar(bytes[i++]));
    } else if (const int length = ValidSequenceAt(bytes, i, codePoint)) {
      // For code points above U+FFFF this appends a surrogate pair. Only lone units in
      // U+DC80..U+DCFF count as escapes.
      name += QString::fromUcs4(&codePoint, 1);
      i += length;
    } else {
      name += QChar(char16_t(kEscapeBase + uchar(bytes[i++])));
    }
  }
  return name;
}

// Each run of ordinary characters between escape units is encoded as UTF-8, and each escape unit
// becomes its one byte. Worked example: "a" U+DCE9 "b" gives 61 E9 62.
QByteArray EncodeFileName(const QString& name) {
  if (std::none_of(name.cbegin(), name.cend(), [](QChar c) { return IsEscapedByte(c.unicode()); }))
    return name.toUtf8();
  QByteArray bytes;
  qsizetype runStart = 0;
  // The loop runs up to i == size so that the last run is flushed. At that point no escape byte is
  // appended.
  for (qsizetype i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsEscapedByte(name[i].unicode())) continue;
    bytes += QStringView(name).mid(runStart, i - runStart).toUtf8();
    if (i < name.size()) bytes += char(name[i].unicode() - kEscapeBase);
    runStart = i + 1;
  }
  return bytes;
}

// The result is for showing to the user only. Encoding it gives U+FFFD's UTF-8 bytes in place of
// the original bytes.
QString DisplayFileName(const QString& name) {
  QString shown = name;
  for (QChar& c : shown)
    if (IsEscapedByte(c.unicode())) c = QChar::ReplacementCharacter;
  return shown;
}

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The name is opened with a raw open so that escaped bytes reach the kernel unchanged. The
// descriptor is then handed to QFile with AutoCloseHandle, so QFile closes it on close. If QFile
// refuses it, it is closed here instead.
bool TFile::Open(QIODevice::OpenMode mode, int extraFlags, int createMode) {
  if (isOpen()) close();
  const int fd = ::open(EncodeFileName(FName).constData(), OpenFlags(mode) | extraFlags, createMode);
  if (fd < 0) {
    setErrorString(SystemReason(errno));
    return false;
  }
  if (!QFile::open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

// Makes up to 100 tries, each with six random characters drawn from 62 letters and digits. O_EXCL
// means an existing file is never opened, and only EEXIST leads to another try. The file is
// created mode 0600.
bool TFile::CreateUnique(const QString& prefix, const QString& suffix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    QString unique;
    for (int k = 0; k < 6; ++k) unique += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
    FName = prefix + unique + suffix;
    if (Open(QIODevice::ReadWrite, O_CREAT | O_EXCL, 0600)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool TFile::Remove() {
  if (isOpen()) close();
  return RemoveFile(FName);
}

// The call follows links, and a failure returns a default status. The modification time is cut
// down to milliseconds: 1 s plus 999999999 ns gives 1999 ms.
TFileStatus StatFile(const QString& name) {
  struct stat info {};
  if (::stat(EncodeFileName(name).constData(), &info) != 0) return {};
  return {true, S_ISDIR(info.st_mode), S_ISREG(info.st_mode), qint64(info.st_size),
          QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000)};
}

// Returns -1 when the name does not exist, so a missing file is told apart from an empty one.
qint64 FileSize(const QString& name) {
  const TFileStatus status = StatFile(name);
  return status.Exists ? status.Size : -1;
}

bool RemoveFile(const QString& name) { return ::unlink(EncodeFileName(name).constData()) == 0; }

bool RenameFile(const QString& from, const QString& to) {
  return ::rename(EncodeFileName(from).constData(), EncodeFileName(to).constData()) == 0;
}

// When the name cannot be resolved, for example because it does not exist yet, the absolute path
// is returned with its links left unresolved.
QString CanonicalFilePath(const QString& name) {
  const QByteArray real = ResolvedName(EncodeFileName(name));
  return real.isEmpty() ? QFileInfo(name).absoluteFilePath() : DecodeFileName(real);
}

QByteArray ResolvedName(const QByteArray& name) {
  // One walk of the path and the kernel's name of what it opened, where realpath reads every
  // component as a link; realpath where /proc is not there or the name is no plain one.
  const int fd = ::open(name.constData(), O_PATH | O_CLOEXEC);
  if (fd < 0) return {};
  char resolved[PATH_MAX];
  const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
  // readlink does not add a terminating NUL, so the path is built from the returned length.
  const ssize_t length = ::readlink(self.constData(), resolved, sizeof resolved);
  ::close(fd);
  const QByteArrayView path(resolved, std::max<ssize_t>(length, 0));
  // A result that fills the whole buffer may be truncated and is refused. So are a name that is
  // not an absolute path and a name carrying the suffix the kernel adds to an unlinked file.
  if (length > 0 && length < ssize_t(sizeof resolved) && path.startsWith('/') && !path.endsWith(" (deleted)"))
    return path.toByteArray();
  char* real = ::realpath(name.constData(), nullptr);
  const QByteArray fallback(real);
  std::free(real);
  return fallback;
}

// fsync on the folder itself is what makes created, renamed or removed entries durable. A folder
// that cannot be opened is skipped without an error.
void SyncFolder(const QString& folder) {
  const int fd = ::open(EncodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {
// DT_UNKNOWN and symbolic links are both reported as Unknown, so callers must stat those entries
// to learn what they are.
TEntryKind KindOf(unsigned char type) {
  switch (type) {
    case DT_DIR: return TEntryKind::Folder;
    case DT_REG: return TEntryKind::Regular;
    case DT_UNKNOWN:
    case DT_LNK: return TEntryKind::Unknown;
    default: return TEntryKind::Other;
  }
}
}  // namespace

// The error is set only when the folder cannot be opened. The entries come in readdir's order,
// without "." and "..".
QList<TFolderEntry> TypedFolderEntries(const QString& folder, QString* error) {
  QList<TFolderEntry> entries;
  DIR* dir = ::opendir(EncodeFileName(folder).constData());
  if (!dir) {
    if (error) *error = SystemReason(errno);
    return entries;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") entries.append({DecodeFileName(name), KindOf(entry->d_type)});
  }
  ::closedir(dir);
  return entries;
}

QStringList FolderEntries(const QString& folder, QString* error) {
  QStringList names;
  for (TFolderEntry& entry : TypedFolderEntries(folder, error)) names << std::move(entry.Name);
  return names;
}

// Returns 0 or an errno value. Where renameat2 or its flag is not supported, it links the new name
// and then unlinks the old one. linkat fails with EEXIST on an existing target, so nothing is
// replaced. If the unlink fails, the new link is removed and the unlink's error is returned.
int RenameNoReplace(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to) {
  if (::renameat2(fromFolder, from.constData(), toFolder, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(fromFolder, from.constData(), toFolder, to.constData(), 0) != 0) return errno;
  if (::unlinkat(fromFolder, from.constData(), 0) == 0) return 0;
  const int error = errno;
  ::unlinkat(toFolder, to.constData(), 0);
  return error;
}

namespace {
constexpr int kMaxDepth = 64;  // bounds the descriptors a deep tree holds open

// Every entry except `keep` is removed, and the walk goes on after a failure while returning the
// first error. The descriptor is dup'ed because closedir closes its own, and the caller's must
// stay open. Links are not followed: lstat-style checks mean a link itself is removed.
int DeleteEntries(int folder, dev_t device, const char* keep, int depth) {
  DIR* dir = ::fdopendir(::dup(folder));
  if (!dir) return errno;
  int failure = 0;
  const auto fail = [&](int error) { failure = failure ? failure : error; };
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || (keep && !std::strcmp(name, keep))) continue;
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      fail(errno);
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      if (info.st_dev != device) {  // another file system mounted here: not the program's to empty
        fail(EXDEV);
        continue;
      }
      // The subfolder is opened without following links, and its device and inode must match what
      // fstatat saw. A folder swapped in between the two calls is therefore left alone with EXDEV.
      const int sub = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened {};
      int inner = sub < 0 ? errno : ::fstat(sub, &opened) != 0 ? errno : 0;
      if (!inner && (opened.st_dev != device || opened.st_ino != info.st_ino)) inner = EXDEV;
      if (!inner) inner = depth >= kMaxDepth ? ELOOP : DeleteEntries(sub, device, nullptr, depth + 1);
      if (sub >= 0) ::close(sub);
      if (inner) {
        fail(inner);
        continue;
      }
    }
    // A folder is removed only after its content has been deleted. If that deletion left something
    // behind, this unlink fails too and is recorded.
    if (::unlinkat(folder, name, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) fail(errno);
  }
  ::closedir(dir);
  return failure;
}
}  // namespace

// The device is taken from the folder itself. `keep` applies at the top level only, because
// subfolders receive nullptr.
int DeleteFolderContent(int folder, const char* keep) {
  struct stat self {};
  if (::fstat(folder, &self) != 0) return errno;
  return DeleteEntries(folder, self.st_dev, keep, 0);
}
