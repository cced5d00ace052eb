#include "RenameAudioFile.h"

#include "EngineError.h"
#include "HeldFile.h"
#include "NativeFile.h"
#include "SafeRewrite.h"
#include "UndoStep.h"

#include <QFileInfo>
#include <QStringList>
#include <memory>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Makes the missing folders of `folder`, outermost first; those it made are appended to `made`.
bool MakeFolders(const QString& folder, QStringList& made, QString& error) {
  QString path = folder.startsWith(u'/') ? QStringLiteral("/") : QString();
  for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts)) {
    path += part;
    const QByteArray bytes = EncodeFileName(path);
    if (::mkdir(bytes.constData(), 0777) == 0) {
      made << path;
    } else if (errno != EEXIST || !StatFile(path).IsFolder) {
      error = QStringLiteral("cannot make the folder \"%1\": %2")
                  .arg(path, SystemReason(errno == EEXIST ? ENOTDIR : errno));
      return false;
    }
    path += u'/';
  }
  return true;
}

void RemoveFolders(const QStringList& made) {
  for (auto it = made.crbegin(); it != made.crend(); ++it) ::rmdir(EncodeFileName(*it).constData());
}

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool StatName(const QString& path, struct stat& info) { return ::stat(EncodeFileName(path).constData(), &info) == 0; }

QByteArray RealPath(const QByteArray& path) {
  const QByteArray resolved = ResolvedName(path);
  return resolved.isEmpty() ? path : resolved;
}

TFileIdentity IdentityOfName(const QString& path) {
  const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const TFileIdentity identity = fd < 0 ? TFileIdentity() : IdentityOf(fd);
  if (fd >= 0) ::close(fd);
  return identity;
}

// The undo journal keeps both names resolved (the new name's folder exists by now).
TUndoStep RecordRename(const QString& from, const QString& to, THeldFile* held) {
  const QFileInfo target(to);
  std::unique_ptr<TFileSource> own = held ? nullptr : std::make_unique<TFileSource>(from);
  return TUndoStep::Rename(RealPath(EncodeFileName(from)),
                           RealPath(EncodeFileName(target.absolutePath())) + '/' + EncodeFileName(target.fileName()),
                           IdentityOfName(from), held ? held->Source() : *own);
}
}  // namespace

bool RenameAudioFile(const QString& from, const QString& to, QString& error) {
  // Held while it is renamed: a save of it by another process finishes first, and what a save
  // cut short left is finished before the name changes. A read-only file cannot be held, and
  // needs no recovery: no save of it was possible.
  std::unique_ptr<THeldFile> held;
  try {
    held = std::make_unique<THeldFile>(from);
  } catch (const TEngineError& e) {
    struct stat info {};
    if (!StatName(from, info)) return error = SystemReason(errno), false;
    if (info.st_mode & S_IWUSR) return error = e.Message(), false;
  }
  QStringList made;
  if (!MakeFolders(QFileInfo(to).path(), made, error)) {
    RemoveFolders(made);
    return false;
  }
  TUndoStep step;
  try {
    step = RecordRename(from, to, held.get());
  } catch (const TEngineError& e) {
    RemoveFolders(made);
    return error = e.Message(), false;
  }
  if (const int failure = RenameNoReplace(AT_FDCWD, EncodeFileName(from), AT_FDCWD, EncodeFileName(to))) {
    RemoveFolders(made);
    return error = SystemReason(failure), false;
  }
  step.Done(IdentityOfName(to));
  for (const QString& folder : made) SyncFolder(FolderOf(folder));
  SyncFolder(FolderOf(to));
  if (FolderOf(from) != FolderOf(to)) SyncFolder(FolderOf(from));
  return true;
}

bool NameTaken(const QString& path) {
  struct stat info;
  return ::lstat(EncodeFileName(path).constData(), &info) == 0;
}

bool SameFile(const QString& a, const QString& b) {
  struct stat first, second;
  return StatName(a, first) && StatName(b, second) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
