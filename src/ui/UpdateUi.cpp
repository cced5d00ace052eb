/*
 * Shows the update check's windows with Qt widgets: the release notes window, a folder chooser and
 * a download progress dialog. TWidgetUpdateUi keeps one TDownloadDialog in FDialog at a time.
 * DownloadStarted creates and shows it, DownloadProgress passes byte counts to it while it exists,
 * and DownloadFinished deletes it. The dialog times the download from its construction and works
 * out rate, time left and elapsed time from the counts it is given. Cancel or Escape runs the
 * cancel callback before the dialog is rejected.
 */
#include "UpdateUi.h"

#include "FrmUpdateInfo.h"

#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Formats a second count as minutes:seconds with two-digit seconds. Minutes are not folded into
// hours, so 3725 seconds gives "62:05".
QString Clock(qint64 seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}
}  // namespace

TDownloadDialog::TDownloadDialog(const QString& file, const QString& source, const QString& target,
                                 std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), FCancel(std::move(cancel)) {
  setWindowTitle(QStringLiteral("Downloading %1").arg(file));
  setWindowModality(Qt::ApplicationModal);
  auto* form = new QFormLayout;
  auto* sourceLabel = new QLabel(source, this);
  sourceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("File:"), new QLabel(file, this));
  form->addRow(QStringLiteral("Source:"), sourceLabel);
  form->addRow(QStringLiteral("Target:"), new QLabel(target, this));
  FBar = new QProgressBar(this);
  // A 0..0 range makes the bar a busy indicator until Progress learns a total.
  FBar->setRange(0, 0);
  form->addRow(QStringLiteral("Progress:"), FBar);
  FRate = new QLabel(this);
  FLeft = new QLabel(this);
  FElapsed = new QLabel(this);
  form->addRow(QStringLiteral("Transfer rate:"), FRate);
  form->addRow(QStringLiteral("Time left:"), FLeft);
  form->addRow(QStringLiteral("Time elapsed:"), FElapsed);
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  connect(cancelButton, &QPushButton::clicked, this, &TDownloadDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(cancelButton, 0, Qt::AlignRight);
  setMinimumWidth(420);
  // The clock starts here, so rate and elapsed time count from when the dialog is made, not from
  // when it is shown.
  FClock.start();
}

void TDownloadDialog::Progress(qint64 received, qint64 total) {
  // Elapsed time is at least 1 ms, so the rate division never divides by zero. For example,
  // 2,500,000 bytes after 2000 ms gives 1,250,000 bytes per second.
  const double seconds = std::max<qint64>(1, FClock.elapsed()) / 1000.0;
  const double rate = received / seconds;
  const QLocale locale;
  // With no known total (zero or negative) the bar stays busy and time left is not touched; only
  // rate and elapsed time change.
  if (total > 0) {
    FBar->setRange(0, 1000);
    // A permille scale: 300 of 1200 bytes gives 250, a quarter of the bar.
    FBar->setValue(int(received * 1000 / total));
    // Time left is the remaining bytes at the mean rate so far. With nothing received yet the rate
    // is 0, so the label is cleared instead.
    FLeft->setText(rate > 0 ? Clock(qint64((total - received) / rate)) : QString());
  }
  FRate->setText(locale.formattedDataSize(qint64(rate)) + QStringLiteral("/s"));
  FElapsed->setText(Clock(qint64(seconds)));
}

// Cancel and Escape both come through here, so the caller's cancel callback runs before the dialog
// closes. An empty callback is skipped.
void TDownloadDialog::reject() {
  if (FCancel) FCancel();
  QDialog::reject();
}

void TWidgetUpdateUi::ShowReleaseNotes() { (new TFrmUpdateInfo(QApplication::activeWindow()))->exec(); }

QString TWidgetUpdateUi::ChooseFolder(const QString& caption, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, startFolder);
}

void TWidgetUpdateUi::DownloadStarted(const QString& file, const QString& source, const QString& target,
                                      std::function<void()> cancel) {
  // Parented to the window that is active when the download starts, and shown without blocking so
  // progress can keep arriving while it is up.
  FDialog = new TDownloadDialog(file, source, target, std::move(cancel), QApplication::activeWindow());
  FDialog->show();
}

void TWidgetUpdateUi::DownloadProgress(qint64 received, qint64 total) {
  // Progress reported while no dialog exists is dropped.
  if (FDialog) FDialog->Progress(received, total);
}

void TWidgetUpdateUi::DownloadFinished() {
  // Deleting a null FDialog does nothing, so a finish without a start is allowed. Resetting the
  // pointer stops later progress from reaching a freed dialog.
  delete FDialog;
  FDialog = nullptr;
}
