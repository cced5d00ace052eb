#pragma once

#include <QString>

// File operations that report failures as readable texts. The flags stay in the signatures for
// callers that may want confirmations; every caller today passes the silent ones.
constexpr int kSilentFileOperation = 532;  // no confirmation, no folder confirmation, no progress

QString FileOperationErrorText(int code, bool aborted);
QString ShellErrorText(int code);

// Deletes everything inside folder and keeps the folder, only when the folder is one the program
// made for itself (OwnedFolders.h); any other folder, a link or a root deletes nothing.
void ShellDeleteFolderContent(const QString& folder, int flags, QString& errorText);
// Copies file into destinationFolder, replacing a file of the same name.
void ShellCopyFile(const QString& file, const QString& destinationFolder, int flags, QString& errorText);
void ShellDeleteFile(const QString& file, int flags, QString& errorText);
// Opens a document or address with its program ("open" is the only verb there is here).
bool ShellOpen(const QString& verb, const QString& target, int showCommand, QString& errorText);

// The maker's page of tag definitions, which the windows' definitions buttons open.
QString TagDefinitionsAddress();
