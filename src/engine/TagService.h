#pragma once

#include "TagItem.h"

// The only way the windows and the command line reach the tag engine. Each creates one engine
// for one call; on failure ErrorMsg1 says what failed and ErrorMsg2 the engine's reason.

// readCover false leaves the cover in the file: bulk reading must not write a picture per file.
// A TmpDir given in the item is where an extracted cover goes; otherwise the system's.
bool ReadAudioTag(TTagItem& item, bool readCover = true, bool audioMD5 = false);
bool SaveAudioTag(TTagItem& item);
bool RemoveAudioTag(TTagItem& item);
