#pragma once

#include "GlobalRecords.h"

#include <QString>
#include <memory>

class TCatalogueDatabase;
class TCatalogueServer;
class TDialogPresenter;
class TLogFile;
class TMessageDialogs;
class TSettingsKey;
class TUpdateCheck;

// Where the maker's update server is: the TAGWRIGHT_UPDATE_URL environment variable, else the
// program key's "UpdateServer" value, else the program's own default.
QString UpdateBaseAddress(const TSettingsKey& programKey);

// The data module: the settings keys, the folders, the program's and the system's information,
// the log and the message dialogs, for the whole run. One instance, DM, lives between the start
// of the program and the end of its main window. The program makes it; the windows reach its
// parts through the accessors in each part's own header (Dialogs() in MessageDialogs.h,
// WriteToLog in LogFile.h, ...), so a window rebuilds only with the parts it uses.
class TDM {
public:
  // programFile: the running program's file; documents: the user's Documents folder.
  TDM(const QString& programFile, const QString& documents, TDialogPresenter& presenter);
  ~TDM();

  void WriteToLog(const QString& proName, const QString& logText);
  TMessageDialogs& Dialogs() { return *FDialogs; }
  TSettingsKey& ProgramRegistry() { return *FProgramRegistry; }
  TSettingsKey& CatalogueRegistry() { return *FCatalogueRegistry; }
  TSettingsKey& CommonRegistry() { return *FCommonRegistry; }
  // The catalogue link (CatalogueConnection.cpp). How: 0 running instance, else a new one;
  // 1 new instance; 2 running instance, its absence reported; 3 running instance, silently.
  // False with EarlyExitText1/2 set (but in mode 3) when no connection passes the checks.
  bool ConnectToDataServer(int how);
  // Sets EarlyExitText1/2 for the main window's message and logs them as "text1/text2"; false.
  bool EarlyExitFailure(const QString& proName, const QString& text1, const QString& text2);
  TCatalogueServer& CatalogueServer() { return *FCatalogueServer; }
  // Tests put a stand-in here; the data module owns it.
  void SetCatalogueServer(std::unique_ptr<TCatalogueServer> server);

  // The catalogue database (CatalogueDatabase.cpp); none until OpenDatabase succeeds.
  bool OpenDatabase(const QString& dbName);
  bool CloseDatabase();
  const TCatalogueDatabase* CatalogueDatabase() const { return FDatabase.get(); }
  // Its file, for a connection of a thread's own (ReadAlbumTracks); empty when none is open.
  QString CatalogueFile() const;
  void CheckForUpdates();
  TUpdateCheck& UpdateCheck() { return *FUpdateCheck; }

  // The options, read once from the settings at the main window's creation; the windows are
  // handed these records, and the options window writes them back when it closes.
  void ReadOptions();
  TProgramOptions& Options() { return FOptions; }
  TGlobalOptions& Global() { return FGlobal; }

private:
  void QuitCatalogueServer();

  TProgramOptions FOptions;
  TGlobalOptions FGlobal;
  std::unique_ptr<TSettingsKey> FProgramRegistry, FCatalogueRegistry, FCommonRegistry;
  std::unique_ptr<TLogFile> FLog;
  std::unique_ptr<TMessageDialogs> FDialogs;
  std::unique_ptr<TUpdateCheck> FUpdateCheck;
  std::unique_ptr<TCatalogueServer> FCatalogueServer;
  std::unique_ptr<TCatalogueDatabase> FDatabase;
};

extern TDM* DM;
