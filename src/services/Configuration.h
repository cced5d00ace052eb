#pragma once

#include "GlobalRecords.h"
#include "Settings.h"

// The program's folders under Documents, each created when missing: the data folder falls back
// to Documents itself, the temporary folders to fresh folders of the program's own. TempDir and
// TmpServerDir are this run's own folders inside them, removed by RemoveRunFolders at its end.
void ComputeFolders(TAPPinformation& app, const QString& documents);

// The catalogue program's own settings: data folder, last database, default audio and image
// folders, editor.
void ReadCATregistry(TCATinformation& catalogue, const TSettingsKey& catalogueKey);

// Removes the values old versions left in the program key's "WindowPosition" section.
void DeleteObsoleteWindowValues(TSettingsKey& programKey);

// The user's options at start: window geometry, the tag options (moved from the program key to
// the common key on first sight), and the program's own switches.
void ReadProgramOptions(TProgramOptions& options, TGlobalOptions& global, TSettingsKey& programKey,
                        TSettingsKey& commonKey, const TCATinformation& catalogue);

// Writes the options the options window edits: the tag options under the common key, the
// program's own switches under the program key. NextCheck is written by the update schedule only.
void WriteProgramOptions(const TProgramOptions& options, const TGlobalOptions& global, TSettingsKey& programKey,
                         TSettingsKey& commonKey);

// Reads the user's options into the run's records (the data module's, which the windows are
// handed).
void ReadOptions();
