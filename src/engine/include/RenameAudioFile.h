#pragma once

#include <QString>

// The one routine that renames a user's audio file (the rename tool, `tagwright-cli rename`):
// - never replaces what has the new name already (RENAME_NOREPLACE, or a hard link and the
//   removal of the old name where the file system lacks it);
// - makes the folders the new name asks for, and removes those it made when the rename fails;
// - waits for a save of the file by another Tagwright process, finishes one that was cut short
//   first, and flushes the folders to disk.
// False with the reason (the system's text) otherwise; nothing has changed then.
bool RenameAudioFile(const QString& from, const QString& to, QString& error);

// Whether anything (a file, a folder, a link, even a broken one) has this name.
bool NameTaken(const QString& path);
// Whether two names are the same file (one device and inode).
bool SameFile(const QString& a, const QString& b);
