/*
 * Builds the run's data module, TDM: its constructor fills the application and catalogue records,
 * opens three settings keys (the program's, the catalogue program's and the common one), asks the
 * session bus whether the catalogue server runs, and then creates the log, the message dialogs and
 * the update check. The free functions forward each call to the single DM instance, so DM must be
 * set before any of them runs. Destruction releases the keys, empties and quits the data server,
 * removes the run's folders and writes a last log line.
 */
#include "DataModule.h"

#include "BuildInfo.h"
#include "CatalogueQueries.h"
#include "CatalogueSettings.h"
#include "CatalogueDatabase.h"
#include "Configuration.h"
#include "DBusDataServer.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "OwnedFolders.h"
#include "PathUtilities.h"
#include "RunMode.h"
#include "Settings.h"
#include "ShellOperations.h"
#include "SystemInfo.h"
#include "TextUtilities.h"
#include "UpdateCheck.h"

#include <QFileInfo>

// Stays null until the module is created; every forwarding function below dereferences it.
TDM* DM = nullptr;

// Lookup order: the environment variable, then the program's setting, then the built-in address. A
// base without a trailing slash gets one, so "download/" can be appended directly.
QString UpdateBaseAddress(const TSettingsKey& programKey) {
  QString base = qEnvironmentVariable("TAGWRIGHT_UPDATE_URL");
  if (base.isEmpty()) base = Read(programKey, Setting::UpdateServer);
  if (base.isEmpty()) base = QStringLiteral("https://tagwright.example/");
  return base.endsWith(u'/') ? base : base + u'/';
}

TDM::TDM(const QString& programFile, const QString& documents, TDialogPresenter& presenter) {
  TAPPinformation& app = APPinformation;
  const QFileInfo program(programFile);
  // Every occurrence of ".exe" is removed, in any letter case.
  app.Name = program.fileName().remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
  // mid(3) drops the first three characters of the program's name.
  app.WebName = QStringLiteral("https://tagwright.example/") + app.Name.mid(3) + QStringLiteral(".htm");
  app.Dir = program.absolutePath() + u'/';

  // The flavour chosen by the program's name supplies the catalogue's settings application, its
  // process name and its required version.
  const TCatalogueFlavour flavour = FlavourOf(app.Name);
  FProgramRegistry = std::make_unique<TSettingsKey>(QLatin1String(Setting::kOrganisation), app.Name);
  FCatalogueRegistry = std::make_unique<TSettingsKey>(QLatin1String(CatalogueSetting::kOrganisation), flavour.RegistryApplication);
  FCommonRegistry = std::make_unique<TSettingsKey>(QLatin1String(Setting::kOrganisation),
                                                  QLatin1String(Setting::kCommonStore));

  // Must run before the log is created, since it sets LogFilename.
  ComputeFolders(app, documents);
  app.OldRegKey.clear();
  app.Computername = GetComputerNameText();
  app.WinVersion = GetWindowsVersionText();
  app.WinVista = IsWindowsVista();
  app.WinWindows7 = IsWindows7();
  app.WinVistaAnd7 = app.WinVista || app.WinWindows7;
  app.UserName = GetUserNameText();

  // The program's own version and names come from the build.
  app.ProdName = QStringLiteral(TAGWRIGHT_PRODUCT);
  app.VersionN = VersionToNumber(QStringLiteral(TAGWRIGHT_VERSION));
  app.Version = VersionToText(app.VersionN, 4);
  const QDateTime built = GetFileDate(programFile);
  // -1 when the program file's date cannot be read.
  app.VersionDate = built.isValid() ? DateToDays(built) : -1;
  app.Copyright = QString::fromUtf8(TAGWRIGHT_COPYRIGHT);
  app.AGversion = app.JetVersion = QStringLiteral("Unknown");
  CATinformation.Version = QStringLiteral("Unknown");
  CATinformation.VersionN = 0;
  CATinformation.ReqVersion = flavour.RequiredVersion;

  const QString updateBase = UpdateBaseAddress(*FProgramRegistry);
  app.INFfileURL = updateBase + QStringLiteral("download/") + app.Name + QStringLiteral(".inf");
  app.ReleaseNotesURL = updateBase + QStringLiteral("download/") + app.Name + QStringLiteral("-ReleaseNotes.htm");
  app.ScreenWidth = GetScreenWidth();
  app.ScreenHeight = GetScreenHeight();
  FGlobal.ResultSearch = QStringLiteral("result*.htm");
  ReadCATregistry(CATinformation, *FCatalogueRegistry);
  // The catalogue program that counts is the one serving this session, not another session's or
  // another user's process of that name.
  auto server = std::make_unique<TDBusDataServer>(QFileInfo(flavour.ProcessName).completeBaseName(), app.Dir);
  CATinformation.Running = server->Running();
  // The owner's program file is asked for only when the server runs; otherwise the path stays
  // empty.
  CATinformation.FullPathname = CATinformation.Running ? server->OwnerProgramFile() : QString();
  FCatalogueServer = std::move(server);
  CATinformation.Status = QStringLiteral("Not connected");

  FLog = std::make_unique<TLogFile>(app.LogFilename, nullptr);
  FDialogs = std::make_unique<TMessageDialogs>(presenter, FLog.get(), app.Name, app.ScreenWidth, app.ScreenHeight);
  FLog->SetMessageSink(FDialogs.get());  // the log's own failures reach the user
  FUpdateCheck = std::make_unique<TUpdateCheck>(*FDialogs, FGlobal);
  WriteToLog(QStringLiteral("TDM.DataModuleCreate"), QStringLiteral("Exit"));
}

void TDM::WriteToLog(const QString& proName, const QString& logText) { FLog->WriteToLog(proName, logText); }
void TDM::CheckForUpdates() { FUpdateCheck->CheckForUpdates(); }

// The run's parts as the windows reach them.
TMessageDialogs& Dialogs() { return DM->Dialogs(); }
void WriteToLog(const QString& proName, const QString& logText) { DM->WriteToLog(proName, logText); }
TSettingsKey& ProgramRegistry() { return DM->ProgramRegistry(); }
TSettingsKey& CommonRegistry() { return DM->CommonRegistry(); }
void CheckForUpdates() { DM->CheckForUpdates(); }
void ReadOptions() { DM->ReadOptions(); }
const TCatalogueDatabase* CatalogueDatabase() { return DM->CatalogueDatabase(); }
QString CatalogueFile() { return DM->CatalogueFile(); }
bool ConnectToDataServer(int how) { return DM->ConnectToDataServer(how); }
bool OpenDatabase(const QString& dbName) { return DM->OpenDatabase(dbName); }
bool CloseDatabase() { return DM->CloseDatabase(); }
bool EarlyExitFailure(const QString& proName, const QString& text1, const QString& text2) {
  return DM->EarlyExitFailure(proName, text1, text2);
}

void TDM::ReadOptions() {
  ReadProgramOptions(FOptions, FGlobal, *FProgramRegistry, *FCommonRegistry, CATinformation);
}

// Members are destroyed only after this body, so the log still exists for the final WriteToLog.
TDM::~TDM() {
  FProgramRegistry.reset();
  FCatalogueRegistry.reset();
  FCommonRegistry.reset();
  QString ignored;
  // The server folder's content is deleted only when the folder exists; any failure message goes
  // into ignored and is dropped.
  if (FolderExists(APPinformation.TmpServerDir))
    ShellDeleteFolderContent(APPinformation.TmpServerDir, kSilentFileOperation, ignored);
  QuitCatalogueServer();
  RemoveRunFolders();
  WriteToLog(QStringLiteral("TDM.DataModuleDestroy"), QStringLiteral("Exit"));
}
