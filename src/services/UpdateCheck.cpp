/*
 * Checks for a newer release and can download it, asking the user at each step. CheckForUpdates
 * fetches an info file, compares its version with the running one, and may show release notes, ask
 * for a folder and call DownloadUpdateFile. Fetch runs a local event loop until the reply ends, so
 * each download completes before it returns. ErrorInfo records failures in DownloadError and
 * DownloadErrorText. The WebCopy...Done methods read these together with the cancel and overwrite
 * flags to pick the message.
 */
#include "UpdateCheck.h"

#include "GlobalRecords.h"
#include "MessageDialogs.h"
#include "PathUtilities.h"
#include "ShellOperations.h"
#include "TextUtilities.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTextStream>

namespace {
const QString H = QStringLiteral("<B>Checking for updates</B>\r\n");
constexpr int kTransferTimeoutMs = 30000;

void DeleteInfoFile() {
  QString ignored;
  ShellDeleteFile(APPinformation.INFfileName, kSilentFileOperation, ignored);
}

// Failures that mean the computer reaches no network at all, rather than a server's answer.
bool IsNoConnection(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::HostNotFoundError || error == QNetworkReply::TemporaryNetworkFailureError ||
         error == QNetworkReply::NetworkSessionFailedError || error == QNetworkReply::UnknownNetworkError;
}
}  // namespace

bool SystemIsOffline() {
  // The reachability backend is loaded on first use. With no backend, or with reachability
  // unknown, the system counts as online and the download decides.
  if (!QNetworkInformation::instance())
    QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  const QNetworkInformation* information = QNetworkInformation::instance();
  return information && information->reachability() == QNetworkInformation::Reachability::Disconnected;
}

bool TUpdateCheck::Ask(const QString& text1, const QString& text2) {
  return FDialogs.ShowSMD(2, QStringLiteral("Yes"), QStringLiteral("No"), text1, text2);
}

void TUpdateCheck::Tell(int msgType, const QString& text1, const QString& text2, const QString& button) {
  FDialogs.ShowSMD(msgType, button, QString(), text1, text2);
}

void TUpdateCheck::CheckForUpdates() {
  if (SystemIsOffline()) {
    Tell(3, H, QStringLiteral("You're not connected to the internet!"), QStringLiteral("Continue"));
    return;
  }
  // DownloadError is cleared before the fetch, so only this check's failure is reported.
  DownloadError = 0;
  const TFetch fetched = Fetch(APPinformation.INFfileURL, APPinformation.INFfileName, false);
  if (fetched == TFetch::NoConnection) {
    DownloadError = 0;
    Tell(3, H, QStringLiteral("You're not connected to the internet!"), QStringLiteral("Continue"));
    return;
  }
  // Without progress the cancel branch cannot occur. Every Failed info fetch has therefore set
  // DownloadError and is reported here.
  WebCopyINFCopyDone();
  if (DownloadError > 0 || fetched == TFetch::Failed) {
    DownloadError = 0;
    return;
  }
  QString versionText, updateUrl;
  // If the info file cannot be opened, the version stays empty and packs to 0, and the check
  // reports no new version.
  ReadInfoFile(versionText, updateUrl);
  const qint32 newest = VersionToNumber(versionText);
  if (APPinformation.VersionN >= newest) {
    if (!FOptions.DontTell) Tell(4, H, QStringLiteral("No new version is available!"));
    DeleteInfoFile();
    return;
  }
  if (Ask(H + QStringLiteral("A new version is available."), QStringLiteral("Do you want to see the release notes?")) && FUi)
    FUi->ShowReleaseNotes();
  const QString offer = H + QStringLiteral("You are using version ") + APPinformation.Version + QStringLiteral(".\r\nVersion ") +
                        VersionToText(newest, 3) + QStringLiteral(" is available for download.");
  if (!Ask(offer, QStringLiteral("Do you want to download the update now?"))) {
    DeleteInfoFile();
    return;
  }
  UpdateURL = updateUrl;
  DeleteInfoFile();
  const QString folder = FUi ? FUi->ChooseFolder(QStringLiteral("Select folder for the updatefile"), GetDocumentsFolder(false)) : QString();
  // No folder, or no user interface to ask for one, ends the check without a message.
  if (folder.isEmpty()) return;
  UpdateTarget = QDir::cleanPath(folder) + u'/' + FileNameFromURL(UpdateURL);
  OverwriteDeclined = false;
  DownloadCancelled = false;
  DownloadUpdateFile();
}

// Line 1 starts with the newest version; line 2 is the update file's address.
bool TUpdateCheck::ReadInfoFile(QString& version, QString& updateUrl) {
  QFile file(APPinformation.INFfileName);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream stream(&file);
  version = GetStringPart(stream.readLine().trimmed(), QStringLiteral(" "), 1, true);
  updateUrl = stream.readLine().trimmed();
  return true;
}

void TUpdateCheck::DownloadUpdateFile() {
  // When the target exists and the user declines to overwrite it, nothing is fetched, and
  // OverwriteDeclined selects the message.
  if (QFileInfo::exists(UpdateTarget) && !WebCopyUPDCopyOverWrite(UpdateTarget)) {
    WebCopyUPDCopyDone();
    return;
  }
  Fetch(UpdateURL, UpdateTarget, true);
  WebCopyUPDCopyDone();
}

// Downloads source into target (replaced only once the whole file has arrived) and waits for
// the end; failures and a cancel arrive through the events.
TUpdateCheck::TFetch TUpdateCheck::Fetch(const QString& source, const QString& target, bool withProgress) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(source)};
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("WebCopy"));
  request.setTransferTimeout(kTransferTimeoutMs);
  // QSaveFile writes to a temporary file and replaces the target only on commit. A failed or
  // cancelled download therefore leaves an existing file untouched.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) {
    ErrorInfo(int(file.error()), file.errorString());
    return TFetch::Failed;
  }
  QNetworkReply* reply = network.get(request);
  bool writeFailed = false;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    const QByteArray chunk = reply->readAll();
    // The bodies of responses with status 400 or more are not written. A short write aborts the
    // reply once, and writeFailed then takes precedence over the abort's network error.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400 && file.write(chunk) != chunk.size() &&
        !writeFailed) {
      writeFailed = true;
      reply->abort();
    }
  });
  if (withProgress && FUi) {
    FUi->DownloadStarted(FileNameFromURL(source), source, target, [this, reply] {
      DownloadCancelled = true;  // WebCopyUPDCopyCancel
      reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [this](qint64 received, qint64 total) { FUi->DownloadProgress(received, total); });
  }
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // If the reply has already finished, its finished signal has passed, and the loop would never
  // quit.
  if (!reply->isFinished()) loop.exec();
  if (withProgress && FUi) FUi->DownloadFinished();

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QNetworkReply::NetworkError error = reply->error();
  TFetch result = TFetch::Done;
  // The order decides what is reported: a write failure first, then a user cancel with no error
  // recorded, then network or HTTP errors. Only a clean reply is committed.
  if (writeFailed) {
    ErrorInfo(int(file.error()), QStringLiteral("Cannot write \"%1\": %2").arg(target, file.errorString()));
    result = TFetch::Failed;
  } else if (DownloadCancelled && withProgress) {
    result = TFetch::Failed;
  } else if (error != QNetworkReply::NoError || status >= 400) {
    if (IsNoConnection(error)) result = TFetch::NoConnection;
    else {
      ErrorInfo(status >= 400 ? status : int(error), reply->errorString());
      result = TFetch::Failed;
    }
  } else if (!file.commit()) {
    ErrorInfo(int(file.error()), QStringLiteral("Cannot write \"%1\": %2").arg(target, file.errorString()));
    result = TFetch::Failed;
  }
  if (result != TFetch::Done) file.cancelWriting();
  reply->deleteLater();
  return result;
}

void TUpdateCheck::ErrorInfo(int code, const QString& text) {
  DownloadErrorText = text;
  // A code of 0 or less is stored as 1, so DownloadError is nonzero after every recorded failure.
  DownloadError = code > 0 ? code : 1;
}

void TUpdateCheck::WebCopyINFCopyDone() {
  if (DownloadError != 0) Tell(3, H + QStringLiteral("Error downloading info-file!"), DownloadErrorText);
}

bool TUpdateCheck::WebCopyUPDCopyOverWrite(const QString& target) {
  const bool allow = Ask(H + target + QStringLiteral(" already exists."), QStringLiteral("Do you want to overwrite it?"));
  OverwriteDeclined = !allow;
  return allow;
}

void TUpdateCheck::WebCopyUPDCopyDone() {
  if (DownloadError != 0)
    Tell(3, H + QStringLiteral("Error downloading updatefile!"), DownloadErrorText);
  else if (DownloadCancelled)
    Tell(4, H, QStringLiteral("Download has been cancelled!"));
  else if (OverwriteDeclined)
    Tell(4, H, QStringLiteral("Download was cancelled by the user!"));
  else
    Tell(4, H + UpdateTarget, QStringLiteral("has been downloaded!"));
  // Resetting DownloadError lets a later check start clean. CheckForUpdates resets
  // DownloadCancelled and OverwriteDeclined itself.
  DownloadError = 0;
}
