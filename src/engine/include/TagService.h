#pragma once

#include "TagItem.h"

#include <functional>

// The only way the windows and the command line reach the tag engine. Each creates one engine
// for one call; on failure ErrorMsg1 says what failed and ErrorMsg2 the engine's reason.

// readCover false leaves the cover in the file: bulk reading must not write a picture per file.
// A TmpDir given in the item is where an extracted cover goes; otherwise the system's.
bool ReadAudioTag(TTagItem& item, bool readCover = true, bool audioMD5 = false);
// A save refuses a file that is not the one the item was read from any more (ReadIdentity).
bool SaveAudioTag(TTagItem& item);
bool RemoveAudioTag(TTagItem& item);
// A read and a save of one file under one hold, for a caller that edits what it just read
// (tagwright-cli save and apply): another save of the file comes before the read or after the
// save, never between them. edit changes the item read and says whether to save it.
bool EditAudioTag(TTagItem& item, const std::function<bool(TTagItem&)>& edit);
// Mends what of the file's findings (TTagItem::Findings, Interop.h) can be mended, in one save
// under one hold, every other item kept; `fixed` gets the codes mended. Findings is then the
// file as read before the save.
bool FixAudioTag(TTagItem& item, QStringList& fixed);

// The engine's name and version with the tag library's, for the About window and the log.
QString EngineVersionText();
