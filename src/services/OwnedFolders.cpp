#include "OwnedFolders.h"

#include "NativeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* kMarker = ".corvid-owned-temp";
constexpr char kRunPrefix[] = "run-";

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

// Marks a folder and keeps the marker locked while this process lives, so that another run tells
// a live run's folder from one that an ended run left. Where the file system allows it the
// marker gets its name only once it is locked. The lock's descriptor, or -1.
int MarkHeld(int folder) {
  int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::linkat(AT_FDCWD, self.constData(), folder, kMarker, AT_SYMLINK_FOLLOW) == 0)
      return fd;
    ::close(fd);
  }
  fd = ::openat(folder, kMarker, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A folder the program may call its own: made by this call, or marked before.
bool Claim(const QString& preferred) {
  const QByteArray path = NativePath(preferred);
  if (!QDir().mkpath(QFileInfo(QFile::decodeName(path)).absolutePath())) return false;
  const bool created = ::mkdir(path.constData(), 0700) == 0;
  TFd folder(OpenFolderNoFollow(path));
  if (folder.get() < 0) return false;
  if (Owned(folder.get())) return true;
  struct stat self {};
  if (::fstat(folder.get(), &self) != 0 || self.st_uid != ::geteuid()) return false;
  return created && Mark(folder.get());
}

// The folders this run made for itself, removed at its end.
struct TRunFolder {
  QByteArray path;
  dev_t device;
  ino_t inode;
  int lock;
};
std::vector<TRunFolder>& RunFolders() {
  static std::vector<TRunFolder> folders;
  return folders;
}

// A folder just made (mkdtemp) becomes this run's: marked, held and remembered.
QString Adopt(const QByteArray& path) {
  TFd folder(OpenFolderNoFollow(path));
  struct stat info {};
  const int lock = folder.get() < 0 || ::fstat(folder.get(), &info) != 0 ? -1 : MarkHeld(folder.get());
  if (lock < 0) {
    ::rmdir(path.constData());
    return QString();
  }
  RunFolders().push_back({path, info.st_dev, info.st_ino, lock});
  return QFile::decodeName(path) + u'/';
}

QString Fresh(const QString& program) {
  QByteArray pattern = NativePath(QDir::tempPath() + u'/' + program + QStringLiteral("-XXXXXX"));
  if (!::mkdtemp(pattern.data())) return QString();
  return Adopt(pattern);
}

// "run-" and the six letters or digits mkdtemp puts in, nothing else.
bool IsRunFolderName(const char* name) {
  const size_t prefix = sizeof kRunPrefix - 1;
  if (std::strlen(name) != prefix + 6 || std::strncmp(name, kRunPrefix, prefix) != 0) return false;
  return std::all_of(name + prefix, name + prefix + 6, [](char c) { return std::isalnum(uchar(c)) != 0; });
}

bool IsMarker(const char* name) { return std::strcmp(name, kMarker) == 0; }

// Whether the run folder `name` in `parent` belongs to a live run: its marker is held by it, or
// not there yet while the run makes it.
bool RunLives(int parent, const char* name) {
  TFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return false;
  TFd marker(::openat(folder.get(), kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (marker.get() < 0) return errno == ENOENT;
  return ::flock(marker.get(), LOCK_EX | LOCK_NB) != 0;
}

// Removes an entry of `parent` with all it holds, never following a link or entering another
// file system.
void RemoveEntry(int parent, const struct stat& self, const QByteArray& name) {
  struct stat info {};
  if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    ::unlinkat(parent, name.constData(), 0);
    return;
  }
  if (info.st_dev != self.st_dev) return;
  TFd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() >= 0 && DeleteFolderContent(folder.get()) == 0) ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

// Everything in the owned folder `parent` but its marker and live runs' folders is what ended
// runs (or versions without run folders) left.
void RemoveLeftovers(int parent) {
  struct stat self {};
  if (::fstat(parent, &self) != 0) return;
  QList<QByteArray> names;
  if (DIR* dir = ::fdopendir(::dup(parent))) {
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") && std::strcmp(name, "..") && !IsMarker(name) &&
          !(IsRunFolderName(name) && RunLives(parent, name)))
        names << QByteArray(name);
    }
    ::closedir(dir);
  }
  for (const QByteArray& name : names) RemoveEntry(parent, self, name);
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

QString MakeRunFolder(const QString& parent, const QString& program) {
  const QByteArray path = NativePath(parent);
  TFd folder(parent.isEmpty() ? -1 : OpenFolderNoFollow(path));
  if (folder.get() < 0 || !Owned(folder.get())) return Fresh(program);
  RemoveLeftovers(folder.get());
  QByteArray pattern = path + '/' + kRunPrefix + "XXXXXX";
  const QString made = ::mkdtemp(pattern.data()) ? Adopt(pattern) : QString();
  return made.isEmpty() ? Fresh(program) : made;
}

void RemoveRunFolders() {
  auto& folders = RunFolders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    TFd folder(OpenFolderNoFollow(it->path));
    struct stat opened {}, named {};
    if (folder.get() >= 0 && ::fstat(folder.get(), &opened) == 0 && opened.st_dev == it->device &&
        opened.st_ino == it->inode && DeleteFolderContent(folder.get()) == 0 &&
        ::lstat(it->path.constData(), &named) == 0 && named.st_dev == it->device && named.st_ino == it->inode)
      ::rmdir(it->path.constData());
    ::close(it->lock);
  }
  folders.clear();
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
  return {DeleteFolderContent(fd.get(), kMarker), std::generic_category()};
}
