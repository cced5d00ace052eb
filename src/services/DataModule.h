#pragma once

#include "GlobalRecords.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "RunMode.h"
#include "Settings.h"
#include "UpdateCheck.h"

#include <memory>

// The catalogue program's data server as the data module needs it at the end of a run. The
// catalogue link provides it; until then the data module has none.
class TCatalogueServer {
public:
  virtual ~TCatalogueServer() = default;
  virtual void Quit() = 0;
};

// Where the maker's update server is: the TAGWRIGHT_UPDATE_URL environment variable, else the
// program key's "UpdateServer" value, else the program's own default.
QString UpdateBaseAddress(const TSettingsKey& programKey);
// The maker's page of tag definitions, which the windows' definitions button opens.
QString TagDefinitionsAddress();

// The data module: the settings keys, the folders, the program's and the system's information,
// the log and the message dialogs, for the whole run. One instance, DM, lives between the start
// of the program and the end of its main window.
class TDM {
public:
  // programFile: the running program's file; documents: the user's Documents folder.
  TDM(const QString& programFile, const QString& documents, TDialogPresenter& presenter);
  ~TDM();

  void WriteToLog(const QString& proName, const QString& logText) { FLog->WriteToLog(proName, logText); }
  TMessageDialogs& Dialogs() { return *FDialogs; }
  TSettingsKey& ProgramRegistry() { return *FProgramRegistry; }
  TSettingsKey& CatalogueRegistry() { return *FCatalogueRegistry; }
  TSettingsKey& CommonRegistry() { return *FCommonRegistry; }
  void SetCatalogueServer(TCatalogueServer* server) { FCatalogueServer = server; }
  void CheckForUpdates() { FUpdateCheck->CheckForUpdates(); }
  TUpdateCheck& UpdateCheck() { return *FUpdateCheck; }

  // The options, read once from the settings at the main window's creation; the windows are
  // handed these records, and the options window writes them back when it closes.
  void ReadOptions();
  TProgramOptions& Options() { return FOptions; }
  TGlobalOptions& Global() { return FGlobal; }

private:
  TProgramOptions FOptions;
  TGlobalOptions FGlobal;
  std::unique_ptr<TSettingsKey> FProgramRegistry, FCatalogueRegistry, FCommonRegistry;
  std::unique_ptr<TLogFile> FLog;
  std::unique_ptr<TMessageDialogs> FDialogs;
  std::unique_ptr<TUpdateCheck> FUpdateCheck;
  TCatalogueServer* FCatalogueServer = nullptr;
};

extern TDM* DM;

// Set once the main window has read the tag library's version (the about window lists it then).
extern bool TagLibraryAvailable;
