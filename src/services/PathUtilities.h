#pragma once

#include <QDateTime>
#include <QString>

// The user's Documents folder; with a delimiter at its end when asked. Empty when unknown.
QString GetDocumentsFolder(bool withDelimiter);

// An audio file's full path from the catalogue's base folder, the folder stored with the track
// (absolute: a Windows drive or network path, or an absolute path of this platform; otherwise
// relative to the base folder, in either separator) and the file name.
QString BuildAudioFilePath(const QString& baseFolder, const QString& storedFolder, const QString& fileName);

// The path without the '/' or '\\' delimiters at its end.
QString WithoutTrailingDelimiter(QString path);

bool FolderExists(const QString& path);
bool FileExists(const QString& path);
// The last-write time in local time; invalid when the file cannot be found.
QDateTime GetFileDate(const QString& path);
// The "FileVersion" text embedded in a program file (as "FileVersion=<text>" or as a Windows
// version resource's UTF-16 entry); empty when there is none.
QString GetFileVersionText(const QString& path);
