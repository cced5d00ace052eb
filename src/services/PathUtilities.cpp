/*
 * Builds and inspects paths for the catalogue: the Documents folder, a track's full path,
 * trailing-delimiter trimming, existence and date checks, and a scan of a program file for its
 * embedded version text.
 */
#include "PathUtilities.h"

#include "NativeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString GetDocumentsFolder(bool withDelimiter) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // With no known Documents folder the call gives the separator alone when a delimiter is asked
  // for, else an empty string.
  if (folder.isEmpty()) return withDelimiter ? QDir::separator() : QString();
  return withDelimiter ? QDir(folder).absolutePath() + u'/' : QDir(folder).absolutePath();
}

namespace {
bool EndsWithDelimiter(const QString& path) { return path.endsWith(u'/') || path.endsWith(u'\\'); }

QString WithDelimiter(const QString& path, QChar delimiter) {
  return path.isEmpty() || EndsWithDelimiter(path) ? path : path + delimiter;
}
}  // namespace

QString BuildAudioFilePath(const QString& baseFolder, const QString& storedFolder, const QString& fileName) {
  if (storedFolder.isEmpty() && fileName.isEmpty()) return {};
  // Two leading backslashes, or a drive letter followed by ":\", mark a Windows path, which keeps
  // backslashes whatever the platform.
  const bool windowsAbsolute = storedFolder.startsWith(QLatin1String("\\\\")) || storedFolder.mid(1, 2) == QLatin1String(":\\");
  if (windowsAbsolute) return WithDelimiter(storedFolder, u'\\') + fileName;
  if (QDir::isAbsolutePath(storedFolder) && storedFolder.startsWith(u'/')) return WithDelimiter(storedFolder, u'/') + fileName;
  // Relative to the base folder, in the base folder's own separator.
  const QChar delimiter = baseFolder.contains(u'\\') && !baseFolder.contains(u'/') ? u'\\' : u'/';
  // Example: base "C:\Music\" and stored "Rock/Live" pick '\', giving "C:\Music" + "\Rock\Live\" +
  // the file name; an empty stored folder yields the base, one delimiter and the file.
  QString base = baseFolder;
  while (EndsWithDelimiter(base)) base.chop(1);
  QString stored = storedFolder;
  stored.replace(delimiter == u'/' ? u'\\' : u'/', delimiter);
  if (!stored.startsWith(delimiter)) stored.prepend(delimiter);
  return base + WithDelimiter(stored, delimiter) + fileName;
}

// Removes every trailing delimiter, so "/" becomes empty, unlike the namesake in the shell
// operations, which keeps one character.
QString WithoutTrailingDelimiter(QString path) {
  while (path.endsWith(u'/') || path.endsWith(u'\\')) path.chop(1);
  return path;
}

bool FolderExists(const QString& path) { return !path.isEmpty() && StatFile(path).IsFolder; }

bool FileExists(const QString& path) { return !path.isEmpty() && StatFile(path).IsRegular; }

QDateTime GetFileDate(const QString& path) {
  const QFileInfo info(path);
  return info.exists() ? info.lastModified().toLocalTime() : QDateTime();
}

QString GetFileVersionText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  static const QByteArray plain("FileVersion=");
  // The marker in UTF-16 little-endian with its terminating zero character, 24 bytes in all.
  static const QByteArray wide = QByteArray("F\0i\0l\0e\0V\0e\0r\0s\0i\0o\0n\0\0\0", 24);
  QByteArray window;
  // Programs can be large: read in chunks, keeping an overlap for a marker across two of them.
  for (qint64 pos = 0; pos < file.size() && pos < 256LL * 1024 * 1024;) {
    // Each pass keeps the last 256 bytes of the previous window ahead of the next mebibyte; the
    // loop gives up after 256 MiB or at the end of the file.
    window = window.right(256) + file.read(1 << 20);
    pos = file.pos();
    if (const qsizetype at = window.indexOf(plain); at >= 0) {
      // With no zero byte after the marker in this window the text is incomplete, so reading goes
      // on.
      const qsizetype end = window.indexOf('\0', at);
      if (end > 0) return QString::fromUtf8(window.mid(at + plain.size(), end - at - plain.size())).trimmed();
    }
    if (qsizetype at = window.indexOf(wide); at >= 0) {
      at += wide.size();
      while (at < window.size() && window.at(at) == '\0') ++at;  // alignment padding
      QString text;
      // Reads little-endian UTF-16 units until a zero unit or the window's end.
      for (; at + 1 < window.size() && (window.at(at) || window.at(at + 1)); at += 2)
        text += QChar(uchar(window.at(at)) | (uchar(window.at(at + 1)) << 8));
      if (!text.isEmpty()) return text.trimmed();
    }
    if (file.atEnd()) break;
  }
  return {};
}
