/*
 * Deletes, copies and opens documents with the file-system library, QFileInfo and
 * QDesktopServices, turning each failure into a numeric result code and then a readable message in
 * errorText, which every operation clears first. CodeOf maps a system reason to those codes, and
 * the two text tables map codes to words. Folder contents are deleted only through
 * EmptyOwnedFolder.
 */
#include "ShellOperations.h"

#include "EngineError.h"
#include "FileCopy.h"
#include "OwnedFolders.h"
#include "TextUtilities.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <filesystem>
#include <system_error>

namespace {
// The original's result codes, from the system's reason.
int CodeOf(const std::error_code& error, bool pathMissing) {
  if (!error) return 0;
  // A missing item gives 3 when its path is missing too and 2 otherwise; reasons with no code of
  // their own pass on their system value.
  if (error == std::errc::no_such_file_or_directory) return pathMissing ? 3 : 2;
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) return 5;
  return error.value();
}

std::filesystem::path FsPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

QString WithoutTrailingDelimiter(QString path) {
  while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
  return path;
}
}  // namespace

QString FileOperationErrorText(int code, bool aborted) {
  QString text;
  switch (code) {
    case 0: break;
    case 2: text = QStringLiteral("File/Folder not found"); break;
    case 3: text = QStringLiteral("Path not found"); break;
    case 5: text = QStringLiteral("Access denied"); break;
    case 113: text = QStringLiteral("Source & destination files are the same file"); break;
    case 117: text = QStringLiteral("Operation cancelled!"); break;
    case 124: text = QStringLiteral("Invalide source/destination path"); break;
    case 1223: text = QStringLiteral("Operation canceled"); break;
    // Any other code is shown as its number, such as 1117 from a failed copy.
    default: text = QStringLiteral("Errorcode: %1").arg(code);
  }
  return aborted ? QStringLiteral("Aborted! ") + text : text;
}

QString ShellErrorText(int code) {
  switch (code) {
    case 2: return QStringLiteral("File not found");
    case 3: return QStringLiteral("Path not found");
    case 5: return QStringLiteral("Access denied");
    case 8: return QStringLiteral("Not enough memory");
    case 26: return QStringLiteral("Sharing violation");
    case 27: return QStringLiteral("Filename association incomplete or invalid");
    case 28: return QStringLiteral("DDE request timed out");
    case 29: return QStringLiteral("DDE transaction failed");
    case 30: return QStringLiteral("DDE busy");
    case 31: return QStringLiteral("No application associated with the given filename extension");
    case 32: return QStringLiteral("Dynamic-link library not found");
    default: return QStringLiteral("Unknown error");
  }
}

void ShellDeleteFolderContent(const QString& folder, int, QString& errorText) {
  errorText.clear();
  const std::error_code error = EmptyOwnedFolder(folder);
  const int code = CodeOf(error, true);
  // Only reasons other than a missing path (3) or denied access (5) are marked as aborted, reading
  // "Aborted! Errorcode: N" with the system value.
  const QString text = FileOperationErrorText(code, code != 0 && code != 3 && code != 5);
  if (!text.isEmpty())
    errorText = QStringLiteral("Delete of folder content ") + AddQuotes(folder) + QStringLiteral(" failed. Error: ") + text;
}

void ShellCopyFile(const QString& file, const QString& destinationFolder, int, QString& errorText) {
  errorText.clear();
  // Trailing delimiters are removed so that the checks and the message use the bare folder.
  const QString folder = WithoutTrailingDelimiter(destinationFolder);
  const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
  int code = 0;
  // Checks run in order: a source that is not a regular file gives 2, a missing destination folder
  // 3, and a target resolving to the source itself 113, all before any copy is tried.
  if (!QFileInfo(file).isFile()) {
    code = 2;
  } else if (!QFileInfo(folder).isDir()) {
    code = 3;
  } else if (QFileInfo(target).canonicalFilePath() == QFileInfo(file).canonicalFilePath()) {
    code = 113;
  } else {
    try {
      CopyFileReplacing(file, target);
    } catch (const TEngineError&) {
      // A failed copy is put down to access (5) when the folder is not writable; otherwise it gets
      // 1117.
      code = QFileInfo(folder).isWritable() ? 1117 : 5;  // 1117: an input/output error
    }
  }
  const QString text = FileOperationErrorText(code, false);
  if (!text.isEmpty())
    errorText = QStringLiteral("Copy of file ") + AddQuotes(file) + QStringLiteral(" to ") + AddQuotes(folder) +
                QStringLiteral(" failed. Error: ") + text;
}

void ShellDeleteFile(const QString& file, int, QString& errorText) {
  errorText.clear();
  std::error_code error;
  // remove returns false with no error when nothing was there, which becomes a missing-file
  // reason; whether the file's folder exists then picks 3 or 2.
  if (!std::filesystem::remove(FsPath(file), error) && !error)
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  const QString text = FileOperationErrorText(CodeOf(error, !QFileInfo(QFileInfo(file).absolutePath()).isDir()), false);
  if (!text.isEmpty()) errorText = QStringLiteral("Delete of file ") + AddQuotes(file) + QStringLiteral(" failed. Error: ") + text;
}

bool ShellOpen(const QString&, const QString& target, int, QString& errorText) {
  errorText.clear();
  // A target without a scheme is taken as a local file relative to the current folder; a missing
  // local file fails with the "File not found" text before any program is started.
  const QUrl url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
    errorText = ShellErrorText(2);
    return false;
  }
  if (QDesktopServices::openUrl(url)) return true;
  // Any refusal by QDesktopServices is reported with the no-associated-application text.
  errorText = ShellErrorText(31);
  return false;
}

QString TagDefinitionsAddress() { return QStringLiteral("https://tagwright.example/tagdefinitions.htm"); }
