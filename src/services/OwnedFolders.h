#pragma once

#include <QString>
#include <system_error>

// The program deletes files only inside folders it made for itself. Such a folder carries a
// marker file; a folder without it (a user's Documents, a "Temp" the user keeps, a link) is
// never emptied, whatever path a fallback or a setting leads to.

// Makes `preferred` the program's own temporary folder when it can be: created now, or already
// marked, or an existing empty folder of this user. Otherwise a fresh folder under the system's
// temporary location named after `program`. Returns the folder with a trailing '/', or empty
// when no folder could be made at all.
QString ClaimTempFolder(const QString& preferred, const QString& program);

// True when `folder` is a real directory (not a link) of this user that carries the marker.
bool IsOwnedFolder(const QString& folder);

// Deletes everything inside an owned folder but the marker, never following a link, and returns
// the first failure's reason. A folder that is not owned (or is a link) deletes nothing and
// gives "permission denied".
std::error_code EmptyOwnedFolder(const QString& folder);
