#include "OwnedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kMarker = ".corvid-owned-temp";
constexpr int kMaxDepth = 64;  // bounds the descriptors a deep tree holds open

QByteArray NativePath(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);  // a trailing '/' would follow a link
  return QFile::encodeName(path);
}

class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return FFd; }

 private:
  int FFd;
};

int OpenFolderNoFollow(const QByteArray& path) {
  return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool Owned(int folder) {
  struct stat self {}, marker {};
  return ::fstat(folder, &self) == 0 && self.st_uid == ::geteuid() &&
         ::fstatat(folder, kMarker, &marker, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(marker.st_mode);
}

bool Mark(int folder) {
  const int fd = ::openat(folder, kMarker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool IsEmpty(int folder) {
  DIR* dir = ::fdopendir(::dup(folder));
  if (!dir) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  ::closedir(dir);
  return empty;
}

// A folder the program may call its own: made by this call, or marked before, or empty.
bool Claim(const QString& preferred) {
  const QByteArray path = NativePath(preferred);
  if (!QDir().mkpath(QFileInfo(QFile::decodeName(path)).absolutePath())) return false;
  const bool created = ::mkdir(path.constData(), 0700) == 0;
  TFd folder(OpenFolderNoFollow(path));
  if (folder.get() < 0) return false;
  if (Owned(folder.get())) return true;
  struct stat self {};
  if (::fstat(folder.get(), &self) != 0 || self.st_uid != ::geteuid()) return false;
  return (created || IsEmpty(folder.get())) && Mark(folder.get());
}

QString Fresh(const QString& program) {
  QByteArray pattern = QFile::encodeName(QDir::tempPath() + u'/' + program + QStringLiteral("-XXXXXX"));
  if (!::mkdtemp(pattern.data())) return QString();
  TFd folder(OpenFolderNoFollow(pattern));
  if (folder.get() < 0 || !Mark(folder.get())) return QString();
  return QFile::decodeName(pattern) + u'/';
}

// Deletes the entries of `folder` (the marker too, below the top), never following a link.
int DeleteEntries(int folder, bool top, int depth) {
  DIR* dir = ::fdopendir(::dup(folder));
  if (!dir) return errno;
  int failure = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || (top && !std::strcmp(name, kMarker))) continue;
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      failure = failure ? failure : errno;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      TFd sub(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      const int inner = sub.get() < 0 ? errno : depth >= kMaxDepth ? ELOOP : DeleteEntries(sub.get(), false, depth + 1);
      if (inner) {
        failure = failure ? failure : inner;
        continue;
      }
    }
    if (::unlinkat(folder, name, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) failure = failure ? failure : errno;
  }
  ::closedir(dir);
  return failure;
}
}  // namespace

QString ClaimTempFolder(const QString& preferred, const QString& program) {
  if (!preferred.isEmpty() && Claim(preferred)) {
    QString folder = preferred;
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
  }
  return Fresh(program);
}

bool IsOwnedFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  TFd fd(OpenFolderNoFollow(NativePath(folder)));
  return fd.get() >= 0 && Owned(fd.get());
}

std::error_code EmptyOwnedFolder(const QString& folder) {
  if (folder.isEmpty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const QByteArray path = NativePath(folder);
  TFd fd(OpenFolderNoFollow(path));
  const int openError = errno;
  struct stat link {};
  if (fd.get() < 0 && ::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
    return std::make_error_code(std::errc::permission_denied);
  if (fd.get() < 0) return {openError, std::generic_category()};
  if (!Owned(fd.get())) return std::make_error_code(std::errc::permission_denied);
  return {DeleteEntries(fd.get(), true, 0), std::generic_category()};
}
