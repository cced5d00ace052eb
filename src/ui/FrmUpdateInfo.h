#pragma once

#include "WindowParts.h"

class QNetworkAccessManager;
class QTextBrowser;

// The release notes page of the update server. Shown modally; it deletes itself when closed.
class TFrmUpdateInfo : public TModalWindow {
  Q_OBJECT
public:
  explicit TFrmUpdateInfo(QWidget* parent = nullptr);
  ~TFrmUpdateInfo() override;
  QTextBrowser* Browser() const { return FBrowser; }
  bool Loaded() const { return FLoaded; }

Q_SIGNALS:
  void PageLoaded();

protected:
  void FormShow() override;

private:
  void Navigate(const QString& address);

  QTextBrowser* FBrowser;
  QNetworkAccessManager* FNetwork;
  bool FLoaded = false;
};
