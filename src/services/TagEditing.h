#pragma once

#include "GlobalRecords.h"
#include "TagItem.h"
#include "WriteOptions.h"

#include <QStringList>

// The editor's saving, removal and stepping without its widgets: a tag item and the options in,
// the outcome out. The editor window shows what these return.

// What a save from the editor writes with, taken from the options as values.
// A save from the windows: the write options and where an extracted cover goes.
struct TSaveOptions {
  TWriteOptions Write;
  QString TmpDir;

  static TSaveOptions From(const TProgramOptions& options, const QString& tmpDir);
};

struct TEditOutcome {
  bool Ok = false;
  QString ErrorMsg1, ErrorMsg2;  // why it failed
  QStringList Notes;             // what a save could not keep, for the log
  TTagItem Saved;                // the fields as saved (no picture file)
};

// Sets how the item is written.
void ApplySaveOptions(TTagItem& item, const TSaveOptions& options);
// Saves the item's fields (Filename set, a new cover in ImageFn when there is one).
TEditOutcome SaveEditedTag(TTagItem item, const TSaveOptions& options);
// The options with everything that drops or converts items the user did not edit turned off,
// for one save whose user chose to keep them.
TProgramOptions KeepingOptions(TProgramOptions options);
TEditOutcome RemoveTags(const QString& fileName);

// What a save does with the cover the editor holds.
enum class TCoverSave {
  KeepStored,    // every picture stays in the file as it is (back covers and unknown kinds too)
  Remove,        // no cover held: the file's pictures go
  WriteHeld,     // the held cover, at its own size
  WriteResized,  // the held cover, resampled to the configured width
};
// Untouched pictures stay as stored; only a tag removed first is rebuilt from the held cover, at
// its own size.
TCoverSave DecideCoverSave(bool held, bool changed, int heldWidth, const TProgramOptions& options);

// A track or disc number as the grid accepts it: digits, or digits, "/" and the total's digits.
bool IsNumberOfTotal(const QString& text);

// Previous and Next through a list of count files, wrapping at both ends; an index outside the
// list starts from its end or its start.
int PreviousTrack(int index, int count);
int NextTrack(int index, int count);
