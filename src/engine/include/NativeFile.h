#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

// A file name on Linux is bytes, not text. Qt decodes names as UTF-8 and replaces what is not,
// so it can neither open nor list a file whose name another system wrote in Latin-1, say.
// Names pass through the program as QStrings in which each byte that is not part of valid
// UTF-8 is kept as the lone surrogate U+DC80..U+DCFF (Python's "surrogateescape"), and every
// system call gets the exact bytes back.
QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);
// The name as a user reads it: escaped bytes shown as U+FFFD.
QString DisplayFileName(const QString& name);

// A QFile that reaches the disk by the name's exact bytes. Use it instead of QFile for every
// file a user named, and for the temporary files beside it.
class TFile : public QFile {
public:
  explicit TFile(QString name) : FName(std::move(name)) {}
  QString fileName() const override { return FName; }
  // open(2) with the mode's flags plus `extraFlags`; false with the system's reason in
  // errorString() on failure.
  bool Open(QIODevice::OpenMode mode, int extraFlags = 0, int createMode = 0600);
  // Creates a new file "<prefix>XXXXXX<suffix>" (O_EXCL, mode 0600) and opens it read-write.
  bool CreateUnique(const QString& prefix, const QString& suffix);
  // Removes the file by its name (closing it first).
  bool Remove();

private:
  QString FName;
};

// The same services as QFileInfo, QFile and QDir for such names.
struct TFileStatus {
  bool Exists = false;
  bool IsFolder = false;
  bool IsRegular = false;
  qint64 Size = 0;
  QDateTime Modified;
};
TFileStatus StatFile(const QString& name);  // follows links
qint64 FileSize(const QString& name);  // -1 when it cannot be read
bool RemoveFile(const QString& name);
bool RenameFile(const QString& from, const QString& to);
// The real path behind every link; the absolute path when the file does not exist.
QString CanonicalFilePath(const QString& name);
// The name with every link resolved, as realpath(3) gives it; empty (errno set) when it cannot be.
QByteArray ResolvedName(const QByteArray& name);
// The names in a folder, "." and ".." left out; empty (with the reason in `error`) on failure.
QStringList FolderEntries(const QString& folder, QString* error = nullptr);
// The same with what the listing tells of each entry, which spares a stat per entry where the
// file system fills it in. A link, or an entry the listing does not type, is Unknown: stat it.
enum class TEntryKind { Unknown, Folder, Regular, Other };
struct TFolderEntry {
  QString Name;
  TEntryKind Kind = TEntryKind::Unknown;
};
QList<TFolderEntry> TypedFolderEntries(const QString& folder, QString* error = nullptr);
// Flushes a folder's entries (a rename, a new file or folder in it) to disk.
void SyncFolder(const QString& folder);
// The system's text for errno.
QString SystemReason(int error);

// Renames without ever replacing what has the new name already: RENAME_NOREPLACE, or a hard
// link and the removal of the old name where the file system lacks it. 0, or errno.
int RenameNoReplace(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& to);
// Deletes everything inside the folder open as `folder` but the entry `keep` at its top, never
// following a link and never entering another file system: a mount point inside is left as it
// is (EXDEV). 0, or the first failure's errno.
int DeleteFolderContent(int folder, const char* keep = nullptr);
