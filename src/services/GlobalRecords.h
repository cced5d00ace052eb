#pragma once

#include "SettingKeys.h"

#include <QString>
#include <QStringList>

// The records through which the program sees itself, the catalogue, the current file and the
// user's options. One instance of each lives for the whole run (GlobalRecords.cpp).

struct TAPPinformation {
  QString Name, WebName, Copyright, Dir, Data, DataDir, PrinterSettings, ResDir, SqlDir, TmpDir, TempDir,
      TmpServerDir, RegKey, OldRegKey, Computername, WinVersion;
  bool WinVista = false, WinWindows7 = false, WinVistaAnd7 = false;
  QString UserName, ProdName, Version;
  qint32 VersionN = 0;
  double VersionDate = -1;
  QString LogFilename;
  qint32 VerScrollBarWidth = 0, HorScrollBarWidth = 0, ScreenWidth = 0, ScreenHeight = 0;
  QString AGversion = QStringLiteral("Unknown"), JetVersion = QStringLiteral("Unknown"),
          iTunesVersion = QStringLiteral("Unknown"), iTunesMusicFolder = QStringLiteral("Unknown");
  bool iTunesRunning = false;
  QString BASSversion = QStringLiteral("Unknown"), AudioDevice = QStringLiteral("Unknown");
  QString ReleaseNotesURL, INFfileURL, INFfileName;
};

struct TCATinformation {
  bool Running = false;
  QString FullPathname;
  bool NewInstance = false;
  QString Status = QStringLiteral("Not connected");
  QString DataFolder;
  QString Version = QStringLiteral("Unknown");
  qint32 VersionN = 0, ReqVersion = 9000000;
  QString TemplateFolder, Dir, DBname, LastDBname, AudioFolder, ImageFolder, FavEditor;
  qint32 ActPlaylistID = 0;
  QString ActPlaylistName;
};

struct TCallBackInformation {
  QString HTMLfn;
  qint64 HTMLsize = 0;
  QString AudioFilename;
  qint32 AudioType = 0;
  bool Updated = false;
  QString PlaylistID;
  qint32 PlaylistIDn = 0;
  QString PlaylistName;
  qint32 TracksToAdd = 0;
  QString Trackname;
  QStringList SelPlaylists;
  QString SqlQueryName, SqlQueryDisName;
};

struct TGlobalOptions {
  qint32 MainTop = 0, MainLeft = 0, MainWidth = 0, MainHeight = 0, SplitLeft = 0;
  bool DontTell = true, SaveResultFile = false;
  QString ResultFn, ResultSearch;
  bool HTMLviewerChanged = false;
  QString HTMLviewerFontNormalText, HTMLviewerFontPrefText;
  qint32 HTMLviewerFontSize = 0;
  quint32 HTMLviewerColorText = 0, HTMLviewerColorBackground = 0, HTMLviewerColorHyperlink = 0,
          HTMLviewerColorActiveHyper = 0;
  qint32 HTMLviewerDefWidth = 0, HTMLviewerDefHeight = 0;
};

// The defaults are the settings' own (SettingKeys.h).
struct TProgramOptions {
  double NextCheck = 0;
  bool RemoveTagBefore = Setting::RemoveTagBefore.fallback, WriteUnicode = Setting::WriteUnicode.fallback,
       ResizeCover = Setting::ResizeCover.fallback;
  qint32 CoverWidth = Setting::CoverWidth.fallback;
  bool PreserveTags = Setting::PreserveTags.fallback, KeepModificationTime = Setting::KeepModificationTime.fallback,
       WriteFormat = false, ConvertID3 = Setting::ConvertID3.fallback, NoHorizontal = Setting::NoHorizontalScroll.fallback,
       ConfirmUpdate = Setting::ConfirmUpdate.fallback, ConfirmLosses = Setting::ConfirmLosses.fallback,
       ExitOnUpdate = Setting::ExitOnUpdate.fallback;
  QString StartFolder;
  bool CheckUpdates = Setting::CheckUpdates.fallback;
  qint32 SplitPos = Setting::SplitPos.fallback, CheckDays = Setting::CheckDays.fallback;
  qint32 UndoOperations = Setting::UndoOperations.fallback, UndoMegabytes = Setting::UndoMegabytes.fallback;
  qint32 WidthCol0 = Setting::ColumnWidths[0].fallback, WidthCol1 = Setting::ColumnWidths[1].fallback,
         WidthCol2 = Setting::ColumnWidths[2].fallback, WidthCol3 = Setting::ColumnWidths[3].fallback;
};

extern TAPPinformation APPinformation;
extern TCATinformation CATinformation;
extern TCallBackInformation CallBackInformation;

// Why the start failed, for the main window's early-exit message; the catalogue link and the
// main window's creation set them.
extern bool EarlyExit;
extern QString EarlyExitText1, EarlyExitText2;

// Set once the main window has read the tag library's version (the about window lists it then).
extern bool TagLibraryAvailable;
