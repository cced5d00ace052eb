#pragma once

#include "UpdateCheck.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;

// The progress of a download: file, source, target, progress, rate, time left, time elapsed,
// and "Cancel".
class TDownloadDialog : public QDialog {
public:
  TDownloadDialog(const QString& file, const QString& source, const QString& target, std::function<void()> cancel,
                  QWidget* parent);
  void Progress(qint64 received, qint64 total);

protected:
  void reject() override;

private:
  QProgressBar* FBar;
  QLabel *FRate, *FLeft, *FElapsed;
  QElapsedTimer FClock;
  std::function<void()> FCancel;
};

// The update check's windows: the release notes window, the folder chooser, the progress dialog.
class TWidgetUpdateUi : public TUpdateUi {
public:
  void ShowReleaseNotes() override;
  QString ChooseFolder(const QString& caption, const QString& startFolder) override;
  void DownloadStarted(const QString& file, const QString& source, const QString& target,
                       std::function<void()> cancel) override;
  void DownloadProgress(qint64 received, qint64 total) override;
  void DownloadFinished() override;

private:
  TDownloadDialog* FDialog = nullptr;
};
