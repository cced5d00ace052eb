#pragma once

#include <QString>
#include <system_error>

// The program deletes files only inside folders it made for itself. Such a folder carries a
// marker file; a folder without it (a user's Documents, a "Temp" the user keeps, a link) is
// never emptied, whatever path a fallback or a setting leads to.

// Makes `preferred` the program's own temporary folder when it can be: created now, or already
// marked. A folder that exists without the mark is never taken, even an empty one: the user may
// put files there later. Otherwise a fresh folder under the system's temporary location named
// after `program`, which belongs to this run (RemoveRunFolders). Returns the folder with a
// trailing '/', or empty when no folder could be made at all.
QString ClaimTempFolder(const QString& preferred, const QString& program);

// This run's own folder inside the owned folder `parent` ("run-XXXXXX"), so that two instances
// never share a file; marked and held (a lock on its marker) while the run lasts. What ended
// runs left in `parent` (everything but live runs' folders) is removed first. A fresh folder as
// above when `parent` is not owned or no folder can be made there.
QString MakeRunFolder(const QString& parent, const QString& program);

// At the end of a run: removes every folder this run made for itself (MakeRunFolder, fresh
// folders of ClaimTempFolder) with all they hold, never following a link out of them.
void RemoveRunFolders();

// True when `folder` is a real directory (not a link) of this user that carries the marker.
bool IsOwnedFolder(const QString& folder);

// Deletes everything inside an owned folder but the marker, never following a link or entering
// a file system mounted inside, and returns the first failure's reason. A folder that is not
// owned (or is a link) deletes nothing and gives "permission denied".
std::error_code EmptyOwnedFolder(const QString& folder);
