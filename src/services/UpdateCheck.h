#pragma once

#include "GlobalRecords.h"

#include <QString>
#include <functional>

class TMessageDialogs;

// What the update check needs from the windows: the release notes, a folder choice and a
// download's progress. The program's windows provide it; tests answer through their own.
class TUpdateUi {
public:
  virtual ~TUpdateUi() = default;
  virtual void ShowReleaseNotes() = 0;
  // Empty when the user cancels.
  virtual QString ChooseFolder(const QString& caption, const QString& startFolder) = 0;
  // Shown from the start of a download to its end; cancel stops it.
  virtual void DownloadStarted(const QString& file, const QString& source, const QString& target,
                               std::function<void()> cancel) = 0;
  virtual void DownloadProgress(qint64 received, qint64 total) = 0;
  virtual void DownloadFinished() = 0;
};

// Looks on the update server for a newer version: the information file names it and the
// address of its installation file, which is downloaded into a folder the user chooses.
class TUpdateCheck {
public:
  TUpdateCheck(TMessageDialogs& dialogs, const TGlobalOptions& options) : FDialogs(dialogs), FOptions(options) {}
  void SetUi(TUpdateUi* ui) { FUi = ui; }
  void CheckForUpdates();

  // The state the downloads leave, as their events set it.
  int DownloadError = 0;
  QString DownloadErrorText;
  QString UpdateURL, UpdateTarget;
  bool OverwriteDeclined = false;
  bool DownloadCancelled = false;

private:
  enum class TFetch { Done, Failed, NoConnection };
  TFetch Fetch(const QString& source, const QString& target, bool withProgress);
  bool ReadInfoFile(QString& version, QString& updateUrl);
  void DownloadUpdateFile();
  void ErrorInfo(int code, const QString& text);
  void WebCopyINFCopyDone();
  bool WebCopyUPDCopyOverWrite(const QString& target);
  void WebCopyUPDCopyDone();
  bool Ask(const QString& text1, const QString& text2);
  void Tell(int msgType, const QString& text1, const QString& text2, const QString& button = QStringLiteral("OK"));

  TMessageDialogs& FDialogs;
  const TGlobalOptions& FOptions;
  TUpdateUi* FUi = nullptr;
};

// Whether the system knows itself to be off line; unknown counts as on line.
bool SystemIsOffline();

// Checks for a new version now, with the run's update check (the data module's).
void CheckForUpdates();
