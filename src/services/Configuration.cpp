#include "Configuration.h"

#include "OwnedFolders.h"
#include "PathUtilities.h"

#include <QDir>

namespace {
const QString kWindow = QStringLiteral("WindowPosition");
const QString kTags = QStringLiteral("Tags");

// A folder made when missing; the fallback when it cannot be.
QString Ensure(const QString& folder, const QString& fallback) {
  if (FolderExists(folder) || QDir().mkpath(folder)) return folder;
  return fallback;
}

QString WithoutTrailingDelimiter(QString path) {
  while (path.endsWith(u'/') || path.endsWith(u'\\')) path.chop(1);
  return path;
}
}  // namespace

void ComputeFolders(TAPPinformation& app, const QString& documents) {
  const QString root = WithoutTrailingDelimiter(documents);
  const QString fallback = root + u'/';
  app.DataDir = root + QStringLiteral("/CorvidresultFiles/") + app.Name + u'/';
  app.Data = Ensure(root + QStringLiteral("/Corviddatafiles/") + app.Name + u'/', fallback);
  app.ResDir = app.Data + QStringLiteral("ResultFiles/");
  app.SqlDir = app.Data + QStringLiteral("SQLqueries/");
  // The temporary folders are emptied at the end of a run, so they must be the program's own,
  // never Documents or a folder the user keeps (OwnedFolders.h).
  app.TmpDir = ClaimTempFolder(root + QStringLiteral("/Corviddatafiles/Temp/"), QStringLiteral("Corvid"));
  app.TempDir = ClaimTempFolder(app.Data + QStringLiteral("Temp/"), app.Name);
  app.TmpServerDir = ClaimTempFolder(app.TmpDir + QStringLiteral("DataServer/"), QStringLiteral("DataServer"));
  app.LogFilename = app.Data + QStringLiteral("Corvidlogfile.txt");
  app.PrinterSettings = root + QStringLiteral("/Corviddatafiles/PrinterSettings.ini");
  app.INFfileName = app.Data + app.Name + QStringLiteral(".inf");
}

void ReadCATregistry(TCATinformation& catalogue, const TSettingsKey& key) {
  const QString config = QStringLiteral("Config");
  catalogue.DataFolder = key.ReadString(config, QStringLiteral("DataFolder"), QString());
  catalogue.LastDBname = catalogue.DataFolder + key.ReadString(QStringLiteral("Databases_v9"), QStringLiteral("1"), QString());
  catalogue.AudioFolder = WithoutTrailingDelimiter(key.ReadString(config, QStringLiteral("DefaultFolderAudio"), QString()));
  catalogue.ImageFolder = WithoutTrailingDelimiter(key.ReadString(config, QStringLiteral("DefaultFolderImage"), QString()));
  catalogue.FavEditor = key.ReadString(config, QStringLiteral("XSLEditor"), QStringLiteral("c:\\windows\\notepad.exe"));
}

void DeleteObsoleteWindowValues(TSettingsKey& programKey) {
  for (const char* name : {"Form1.Top", "Form1.Left", "Form1.Width", "Form1.Height", "BackGround", "FormMaxWidth",
                           "FormMaxHeight"})
    programKey.DeleteValue(kWindow, QLatin1String(name));
}

void ReadProgramOptions(TProgramOptions& options, TGlobalOptions& global, TSettingsKey& program, TSettingsKey& common,
                        const TCATinformation& catalogue) {
  global.MainTop = program.ReadInteger(kWindow, QStringLiteral("frmMain.Top"), 100);
  global.MainLeft = program.ReadInteger(kWindow, QStringLiteral("frmMain.Left"), 100);
  global.MainHeight = program.ReadInteger(kWindow, QStringLiteral("frmMain.Height"), 400);
  global.MainWidth = program.ReadInteger(kWindow, QStringLiteral("frmMain.Width"), 700);
  options.SplitPos = program.ReadInteger(kWindow, QStringLiteral("SplitPos"), 319);
  const int columnDefaults[4] = {293, 70, 163, 97};
  qint32* columns[4] = {&options.WidthCol0, &options.WidthCol1, &options.WidthCol2, &options.WidthCol3};
  for (int i = 0; i < 4; ++i) *columns[i] = program.ReadInteger(kWindow, QStringLiteral("WidthCol%1").arg(i), columnDefaults[i]);

  // The tag options moved from the program key to the shared one; an old value moves once.
  const struct {
    const char* name;
    bool boolean;
    int fallback;
  } moved[] = {{"RemoveTagBefore", true, 1}, {"WriteUnicode", true, 0}, {"ResizeCover", true, 1},
               {"CoverWidth", false, 200}, {"PreserveTags", true, 0}};
  for (const auto& value : moved) {
    const QString name = QLatin1String(value.name);
    if (common.ValueExists(kTags, name)) continue;
    if (value.boolean)
      common.WriteBool(kTags, name, program.ReadBool(QString(), name, value.fallback));
    else
      common.WriteInteger(kTags, name, program.ReadInteger(QString(), name, value.fallback));
  }
  for (const char* name : {"RemoveTagBefore", "WriteUnicode", "ResizeCover", "CoverWidth", "PreserveTags", "Track2Digits"})
    program.DeleteValue(QString(), QLatin1String(name));

  options.RemoveTagBefore = common.ReadBool(kTags, QStringLiteral("RemoveTagBefore"), true);
  options.WriteUnicode = common.ReadBool(kTags, QStringLiteral("WriteUnicode"), false);
  options.ResizeCover = common.ReadBool(kTags, QStringLiteral("ResizeCover"), true);
  options.CoverWidth = common.ReadInteger(kTags, QStringLiteral("CoverWidth"), 200);
  options.PreserveTags = common.ReadBool(kTags, QStringLiteral("PreserveTags"), false);
  options.WriteFormat = common.ReadString(kTags, QStringLiteral("ID3version"), QStringLiteral("2.3")) != QLatin1String("2.3");

  options.KeepModificationTime = program.ReadBool(QString(), QStringLiteral("KeepModificationTime"), false);
  options.NoHorizontal = program.ReadBool(QString(), QStringLiteral("NoHorizontalScroll"), false);
  options.ConfirmUpdate = program.ReadBool(QString(), QStringLiteral("ConfirmUpdate"), true);
  options.ExitOnUpdate = program.ReadBool(QString(), QStringLiteral("ExitOnUpdate"), false);
  options.StartFolder = program.ReadString(QString(), QStringLiteral("StartFolder"), catalogue.AudioFolder);
  options.CheckUpdates = program.ReadBool(QString(), QStringLiteral("CheckUpdates"), true);
  options.NextCheck = program.ReadDate(QString(), QStringLiteral("NextCheck"), TodayInDays());
  options.CheckDays = program.ReadInteger(QString(), QStringLiteral("CheckDays"), 7);
  global.DontTell = program.ReadBool(QString(), QStringLiteral("DontTell"), true);
}

void WriteProgramOptions(const TProgramOptions& options, const TGlobalOptions& global, TSettingsKey& program,
                         TSettingsKey& common) {
  common.WriteBool(kTags, QStringLiteral("RemoveTagBefore"), options.RemoveTagBefore);
  common.WriteBool(kTags, QStringLiteral("WriteUnicode"), options.WriteUnicode);
  common.WriteBool(kTags, QStringLiteral("ResizeCover"), options.ResizeCover);
  common.WriteBool(kTags, QStringLiteral("PreserveTags"), options.PreserveTags);
  common.WriteInteger(kTags, QStringLiteral("CoverWidth"), options.CoverWidth);
  common.WriteString(kTags, QStringLiteral("ID3version"), options.WriteFormat ? QStringLiteral("2.4") : QStringLiteral("2.3"));
  program.WriteBool(QString(), QStringLiteral("KeepModificationTime"), options.KeepModificationTime);
  program.WriteBool(QString(), QStringLiteral("NoHorizontalScroll"), options.NoHorizontal);
  program.WriteBool(QString(), QStringLiteral("ConfirmUpdate"), options.ConfirmUpdate);
  program.WriteBool(QString(), QStringLiteral("ExitOnUpdate"), options.ExitOnUpdate);
  program.WriteString(QString(), QStringLiteral("StartFolder"), options.StartFolder);
  program.WriteBool(QString(), QStringLiteral("CheckUpdates"), options.CheckUpdates);
  program.WriteInteger(QString(), QStringLiteral("CheckDays"), options.CheckDays);
  program.WriteBool(QString(), QStringLiteral("DontTell"), global.DontTell);
  common.Sync();
  program.Sync();
}
