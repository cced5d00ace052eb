/*
 * Shows release notes fetched over HTTP in a text browser that fills the window. FormShow sets the
 * stay-on-top flag, shows the window again so the flag applies, and starts Navigate with the
 * application's release-notes address. Navigate first shows a loading line, then sends a GET
 * request. When the reply finishes, the browser gets either the reply body as UTF-8 HTML or an
 * error page naming the address and the error. Both outcomes set FLoaded and emit PageLoaded, so
 * callers can wait for either through Loaded or the signal.
 */
#include "FrmUpdateInfo.h"

#include "GlobalRecords.h"
#include "LogFile.h"

#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextBrowser>
#include <QVBoxLayout>

TFrmUpdateInfo::TFrmUpdateInfo(QWidget* parent) : TModalWindow(parent) {
  setObjectName(QStringLiteral("frmUpdateInfo"));
  setWindowTitle(QStringLiteral("Release Notes"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(584, 568);
  FBrowser = new QTextBrowser(this);
  FBrowser->setObjectName(QStringLiteral("Browser"));
  // Links in the notes open in the system's browser rather than inside this window.
  FBrowser->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBrowser);
  FNetwork = new QNetworkAccessManager(this);
}

TFrmUpdateInfo::~TFrmUpdateInfo() {
  WriteToLog(QStringLiteral("frmUpdateInfo.FormClose"), QStringLiteral("Closed with caFree"));
}

void TFrmUpdateInfo::FormShow() {
  WriteToLog(QStringLiteral("frmUpdateInfo.FormShow"), QStringLiteral("Enter"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  show();  // the flag takes effect when the window is shown again
  Navigate(APPinformation.ReleaseNotesURL);
}

void TFrmUpdateInfo::Navigate(const QString& address) {
  FBrowser->setHtml(QStringLiteral("<p>Loading %1 ...</p>").arg(address.toHtmlEscaped()));
  QNetworkRequest request{QUrl(address)};
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("WebCopy"));
  // A transfer that stalls for 30000 ms, that is 30 seconds, ends with a timeout error and so
  // shows the error page.
  request.setTransferTimeout(30000);
  QNetworkReply* reply = FNetwork->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
    // deleteLater defers the deletion until after this handler, so the reply can still be read
    // below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0, meaning no HTTP status, also passes when there is no network error. A 404 shows
    // the error page.
    if (reply->error() == QNetworkReply::NoError && status < 400) {
      FBrowser->setHtml(QString::fromUtf8(reply->readAll()));
    } else {
      FBrowser->setHtml(QStringLiteral("<h3>The release notes could not be loaded.</h3><p>%1</p><p>%2</p>")
                            .arg(address.toHtmlEscaped(), reply->errorString().toHtmlEscaped()));
    }
    FLoaded = true;
    Q_EMIT PageLoaded();
  });
}
