/*
 * Works out the program's folders from the Documents folder, reads the catalogue program's
 * settings, and moves the user's options between two settings keys: the program's own and a common
 * one. Two tables pair each option with its setting, so reading and writing walk the same list,
 * and KeyFor picks the key from the setting's store. ReadProgramOptions first moves old tag
 * options from the program key to the common key, so that the switches read after it find them
 * there. Both reading and writing end by applying the undo limits, so a changed option takes
 * effect at once.
 */
#include "Configuration.h"

#include "CatalogueSettings.h"
#include "OwnedFolders.h"
#include "PathUtilities.h"
#include "UndoJournal.h"

#include <QDir>

void ComputeFolders(TAPPinformation& app, const QString& documents) {
  const QString root = WithoutTrailingDelimiter(documents);
  const QString dataFolder = root + QStringLiteral("/Corviddatafiles/") + app.Name + u'/';
  // ownData is true when the data folder already exists or mkpath creates it; otherwise Data falls
  // back to the Documents root with a slash appended, and every folder below is built from that.
  const bool ownData = FolderExists(dataFolder) || QDir().mkpath(dataFolder);
  // DataDir does not depend on ownData and is not created here.
  app.DataDir = root + QStringLiteral("/CorvidresultFiles/") + app.Name + u'/';
  app.Data = ownData ? dataFolder : root + u'/';
  app.ResDir = app.Data + QStringLiteral("ResultFiles/");
  app.SqlDir = app.Data + QStringLiteral("SQLqueries/");
  // The temporary folders are emptied at the end of a run, so they must be the program's own,
  // never Documents or a folder the user keeps (OwnedFolders.h); the ones a run writes are its
  // own, so that another instance's end does not delete them.
  app.TmpDir = ClaimTempFolder(root + QStringLiteral("/Corviddatafiles/Temp/"), QStringLiteral("Corvid"));
  // When the data folder is not the program's own, an empty path is passed instead of one under
  // the Documents root, so Documents is never claimed as a temporary folder.
  const QString temp = ClaimTempFolder(ownData ? app.Data + QStringLiteral("Temp/") : QString(), app.Name);
  // TempDir is this run's own folder inside the claimed one, kept apart from other instances.
  app.TempDir = MakeRunFolder(temp, app.Name);
  // The server folder is claimed only inside a claimed TmpDir; otherwise it stays empty.
  const QString server =
      app.TmpDir.isEmpty() ? QString() : ClaimTempFolder(app.TmpDir + QStringLiteral("DataServer/"), QStringLiteral("DataServer"));
  app.TmpServerDir = MakeRunFolder(server, QStringLiteral("DataServer"));
  app.LogFilename = app.Data + QStringLiteral("Corvidlogfile.txt");
  app.PrinterSettings = root + QStringLiteral("/Corviddatafiles/PrinterSettings.ini");
  app.INFfileName = app.Data + app.Name + QStringLiteral(".inf");
}

void ReadCATregistry(TCATinformation& catalogue, const TSettingsKey& key) {
  catalogue.DataFolder = Read(key, CatalogueSetting::DataFolder);
  // The database name is appended to DataFolder as read, with no delimiter added, unlike the audio
  // and image folders below, which lose their trailing one.
  catalogue.LastDBname = catalogue.DataFolder + Read(key, CatalogueSetting::Database);
  catalogue.AudioFolder = WithoutTrailingDelimiter(Read(key, CatalogueSetting::AudioFolder));
  catalogue.ImageFolder = WithoutTrailingDelimiter(Read(key, CatalogueSetting::ImageFolder));
  catalogue.FavEditor = Read(key, CatalogueSetting::Editor);
}

void DeleteObsoleteWindowValues(TSettingsKey& programKey) {
  for (const char* name : {"Form1.Top", "Form1.Left", "Form1.Width", "Form1.Height", "BackGround", "FormMaxWidth",
                           "FormMaxHeight"})
    programKey.DeleteValue(QLatin1String(Setting::kWindowSection), QLatin1String(name));
}

namespace {
// Each option the options window edits, with its setting: one list for reading and writing.
template <typename T, typename Member>
struct TBinding {
  // The option's setting, which gives its store, section, name and fallback.
  const TSetting<T>& setting;
  // The field of TProgramOptions it fills. Member may differ from T, as with int settings read
  // into qint32 fields.
  Member TProgramOptions::*member;
};
const TBinding<bool, bool> kSwitches[] = {
    {Setting::RemoveTagBefore, &TProgramOptions::RemoveTagBefore},
    {Setting::WriteUnicode, &TProgramOptions::WriteUnicode},
    {Setting::ResizeCover, &TProgramOptions::ResizeCover},
    {Setting::PreserveTags, &TProgramOptions::PreserveTags},
    {Setting::ConvertID3, &TProgramOptions::ConvertID3},
    {Setting::KeepModificationTime, &TProgramOptions::KeepModificationTime},
    {Setting::NoHorizontalScroll, &TProgramOptions::NoHorizontal},
    {Setting::ConfirmUpdate, &TProgramOptions::ConfirmUpdate},
    {Setting::ConfirmLosses, &TProgramOptions::ConfirmLosses},
    {Setting::ExitOnUpdate, &TProgramOptions::ExitOnUpdate},
    {Setting::CheckUpdates, &TProgramOptions::CheckUpdates},
};
const TBinding<int, qint32> kNumbers[] = {
    {Setting::CoverWidth, &TProgramOptions::CoverWidth},
    {Setting::CheckDays, &TProgramOptions::CheckDays},
    {Setting::UndoOperations, &TProgramOptions::UndoOperations},
    {Setting::UndoMegabytes, &TProgramOptions::UndoMegabytes},
};

// The undo journal is bounded as the options say, in the windows as in tagwright-cli.
void ApplyUndoLimits(const TProgramOptions& options) { SetUndoLimits({options.UndoOperations, options.UndoMegabytes}); }

// Only the Common store selects the common key; any other store falls to the program key.
TSettingsKey& KeyFor(TSettingsStore store, TSettingsKey& program, TSettingsKey& common) {
  return store == TSettingsStore::Common ? common : program;
}

// The tag options moved from the program key to the shared one; an old value moves once.
void MoveTagOptions(TSettingsKey& program, TSettingsKey& common) {
  // An option already present under the common key is left alone, so the move happens only once
  // and never overwrites a shared value.
  const auto move = [&](const auto& setting) {
    if (common.ValueExists(QLatin1String(setting.section), QLatin1String(setting.name))) return;
    using T = std::decay_t<decltype(setting.fallback)>;
    // Reads the old value by its bare name in the program key's default section; when it is
    // missing, the fallback is what gets written to the common key.
    Write(common, setting, Read(program, TSetting<T>{TSettingsStore::Program, "", setting.name, setting.fallback}));
  };
  for (const auto* setting : {&Setting::RemoveTagBefore, &Setting::WriteUnicode, &Setting::ResizeCover,
                              &Setting::PreserveTags})
    move(*setting);
  // CoverWidth is an int setting, so it cannot join the list of bool settings above.
  move(Setting::CoverWidth);
  // Track2Digits is deleted without being moved.
  for (const char* name : {"RemoveTagBefore", "WriteUnicode", "ResizeCover", "CoverWidth", "PreserveTags", "Track2Digits"})
    program.DeleteValue(QString(), QLatin1String(name));
}
}  // namespace

void ReadProgramOptions(TProgramOptions& options, TGlobalOptions& global, TSettingsKey& program, TSettingsKey& common,
                        const TCATinformation& catalogue) {
  global.MainTop = Read(program, Setting::MainTop);
  global.MainLeft = Read(program, Setting::MainLeft);
  global.MainHeight = Read(program, Setting::MainHeight);
  global.MainWidth = Read(program, Setting::MainWidth);
  options.SplitPos = Read(program, Setting::SplitPos);
  // The pointers let index i pair each column field with ColumnWidths[i].
  qint32* columns[4] = {&options.WidthCol0, &options.WidthCol1, &options.WidthCol2, &options.WidthCol3};
  for (int i = 0; i < 4; ++i) *columns[i] = Read(program, Setting::ColumnWidths[i]);

  // Must come before the two loops below, so that a value moved during this run is read from the
  // common key.
  MoveTagOptions(program, common);
  for (const auto& [setting, member] : kSwitches) options.*member = Read(KeyFor(setting.store, program, common), setting);
  for (const auto& [setting, member] : kNumbers) options.*member = Read(KeyFor(setting.store, program, common), setting);
  // Any value other than "2.3", including a missing one, selects 2.4.
  options.WriteFormat = Read(common, Setting::ID3Version) != QLatin1String("2.3");
  // With no stored start folder, the catalogue's audio folder is used.
  options.StartFolder = Read(program, Setting::StartFolder, catalogue.AudioFolder);
  // With no stored date, the next update check falls on today's day number.
  options.NextCheck = program.ReadDate(QString(), QLatin1String(Setting::NextCheck.name), TodayInDays());
  global.DontTell = Read(program, Setting::DontTell);
  ApplyUndoLimits(options);
}

void WriteProgramOptions(const TProgramOptions& options, const TGlobalOptions& global, TSettingsKey& program,
                         TSettingsKey& common) {
  for (const auto& [setting, member] : kSwitches) Write(KeyFor(setting.store, program, common), setting, options.*member);
  for (const auto& [setting, member] : kNumbers) Write(KeyFor(setting.store, program, common), setting, options.*member);
  // Only "2.3" or "2.4" is ever written back, so an unknown stored value becomes "2.4".
  Write(common, Setting::ID3Version, options.WriteFormat ? QStringLiteral("2.4") : QStringLiteral("2.3"));
  Write(program, Setting::StartFolder, options.StartFolder);
  Write(program, Setting::DontTell, global.DontTell);
  ApplyUndoLimits(options);
  // Both keys are synced so the values reach storage before the function returns.
  common.Sync();
  program.Sync();
}
