#pragma once

#include <QStringList>

class TMessageDialogs;

// Undo in the windows: names the newest operation ("Undo: genre of 12 files") and lists its
// files, and only on the user's yes gives them back what they had; what could not be undone is
// shown. The files restored, for the windows to read again; empty when nothing was undone.
QStringList UndoNewestOperation(TMessageDialogs& dialogs);
