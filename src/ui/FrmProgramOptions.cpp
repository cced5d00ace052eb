/*
 * Edits the program and global options in a three-page dialog: tag and cover settings, the log,
 * and update checks. The constructor builds the pages, and FormShow copies FOptions and FGlobal
 * into the controls each time the dialog is shown. "Save changes" copies the controls back, sets
 * Accepted and closes; closeEvent then writes both records to the settings, while any other close
 * writes nothing. The log switch and the two log buttons act on LogMode and the log file at once,
 * whatever the dialog's outcome. The folder chooser is held in FChooseFolder so that tests can
 * answer it without a file dialog.
 */
#include "FrmProgramOptions.h"

#include "Configuration.h"
#include "GlobalRecords.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "Settings.h"
#include "UpdateCheck.h"
#include "FrmUpdateInfo.h"
#include "PathUtilities.h"
#include "ShellOperations.h"
#include "WallPaper.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Every log entry from this dialog carries the class prefix before the method name.
void Log(const char* method, const QString& text) {
  WriteToLog(QStringLiteral("frmProgramOptions.") + QLatin1String(method), text);
}

QCheckBox* CheckBox(const char* name, const char* caption, const QString& hint, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
  box->setObjectName(QLatin1String(name));
  box->setToolTip(hint);
  return box;
}

// A numeric edit: digits only, centred, empty meaning 0.
QLineEdit* NumberEdit(const char* name, int digits, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setAlignment(Qt::AlignCenter);
  edit->setMaxLength(digits);
  // The pattern allows zero up to the given number of digits: with 4 it accepts "" through "9999",
  // and an empty text later reads as 0 through toInt.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,%1}").arg(digits)), edit));
  // The width grows with the digit count: 4 digits give 64 pixels.
  edit->setFixedWidth(12 * digits + 16);
  return edit;
}

QPushButton* TextButton(const char* name, const char* caption, unsigned restColour, QWidget* parent) {
  return BevelButton(name, QString::fromLatin1(caption), restColour, parent);
}

// A titled frame whose style sheet sets the bold italic title and its gradient band; it is used
// for every section of all three pages.
QGroupBox* Panel(const char* caption, QWidget* parent) {
  auto* panel = new QGroupBox(QString::fromLatin1(caption), parent);
  panel->setStyleSheet(QStringLiteral("QGroupBox { font: bold italic; font-family: 'Trebuchet MS'; } QGroupBox::title { padding: 0 6px;"
                                      " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #FFFF60, stop:1 #FF5040); }"));
  return panel;
}

// Joins the sentences of a tooltip into separate lines.
const QString kLf = QStringLiteral("\n");
}  // namespace

TFrmProgramOptions::TFrmProgramOptions(TProgramOptions& options, TGlobalOptions& global, QWidget* parent)
    : TModalWindow(parent), FOptions(options), FGlobal(global) {
  setObjectName(QStringLiteral("frmProgramOptions"));
  setWindowTitle(QStringLiteral("Program Options"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The default chooser is the system folder dialog; SetFolderChooser replaces it, and it returns
  // an empty string when nothing is chosen.
  FChooseFolder = [](QWidget* owner, const QString& caption, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, caption, start);
  };
  TWallPaper* paper = InstallWallPaper(this, "main");
  auto* layout = new QVBoxLayout(paper);
  layout->setContentsMargins(6, 6, 6, 6);
  FPages = new QTabWidget(paper);
  FPages->addTab(BuildOptionsPage(), QStringLiteral("Options"));
  FPages->addTab(BuildLogPage(), QStringLiteral("Log Options"));
  FPages->addTab(BuildUpdatePage(), QStringLiteral("WebUpdate"));
  layout->addWidget(FPages, 1);
  QGroupBox* action = Panel("Action", paper);
  auto* actionRow = new QHBoxLayout(action);
  QPushButton* save = TextButton("btnUpdate", "Save changes", 0x808080, action);
  btnCancel = TextButton("btnCancel", "Cancel changes", 0x808080, action);
  actionRow->addWidget(save);
  actionRow->addWidget(btnCancel);
  layout->addWidget(action);
  connect(save, &QPushButton::clicked, this, &TFrmProgramOptions::btnUpdateClick);
  // Cancel leaves the result Rejected before closing, so closeEvent writes nothing.
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    setResult(QDialog::Rejected);
    close();
  });
  // The designed size, or more where the system's fonts need it.
  resize(sizeHint().expandedTo(QSize(321, 380)));
}

TFrmProgramOptions::~TFrmProgramOptions() = default;

QWidget* TFrmProgramOptions::BuildOptionsPage() {
  // The page is built without a parent; addTab in the constructor gives it one.
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);

  QGroupBox* start = Panel("Start Folder", page);
  auto* startRow = new QHBoxLayout(start);
  laStartFolder = new QLabel(start);
  laStartFolder->setObjectName(QStringLiteral("laStartFolder"));
  laStartFolder->setMinimumWidth(150);
  auto* change = new QToolButton(start);
  change->setObjectName(QStringLiteral("btnChangeFolder"));
  change->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  auto* byDefault = new QToolButton(start);
  byDefault->setObjectName(QStringLiteral("btnDefFolder"));
  byDefault->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
  byDefault->setToolTip(QStringLiteral("Use DADuzud AudioFolder"));
  startRow->addWidget(laStartFolder, 1);
  startRow->addWidget(change);
  startRow->addWidget(byDefault);
  // An empty answer means the choice was cancelled, and the label keeps its folder.
  connect(change, &QToolButton::clicked, this, [this] {
    const QString folder = FChooseFolder(this, QStringLiteral("Select StartFolder"), laStartFolder->text());
    if (!folder.isEmpty()) SetStartFolder(folder);
  });
  // The default is the catalogue's audio folder, shown at once but kept only if the user saves.
  connect(byDefault, &QToolButton::clicked, this, [this] { SetStartFolder(CATinformation.AudioFolder); });
  column->addWidget(start);

  QGroupBox* tags = Panel("Tag Options", page);
  auto* grid = new QGridLayout(tags);
  cbRemoveTagBefore = CheckBox("cbRemoveTagBefore", "Remove tag before write",
                               QStringLiteral("Select this option to completely remove an existing tag before writing the new tags.") +
                                   kLf + QStringLiteral("Otherwise only the affected tags are updated/written.") + kLf +
                                   QStringLiteral("Valid for mp3, ape, ogg, mpc and aac files."),
                               tags);
  cbWriteUnicode = CheckBox("cbWriteUnicode", "Write Unicode",
                            QStringLiteral("If this option is selected, the tags will be written using UNICODE. Otherwise ANSI will be used.") +
                                kLf + QStringLiteral("Valid for mp3 and aac files."),
                            tags);
  cbResizeCover = CheckBox("cbResizeCover", "Resize Cover",
                           QStringLiteral("If this option is selected, a cover you add, paste or drop is resized to this width.") +
                               kLf + QStringLiteral("A cover already in the file keeps its size."),
                           tags);
  edCoverWidth = NumberEdit("edCoverWidth", 4, tags);
  // The placeholder is shown only while the edit is empty; saving an empty edit stores 0, not 200.
  edCoverWidth->setPlaceholderText(QStringLiteral("200"));
  edCoverWidth->setToolTip(QStringLiteral("Specify the width of an image you add, paste or drop. The image will be saved proportionally."));
  cbPreserveTags = CheckBox("cbPreserveTags", "Preserve non-standard tags",
                            QStringLiteral("If this option is selected, non-standard tags will be preserved.") + kLf +
                                QStringLiteral("Valid for flac, ogg and ape tags."),
                            tags);
  cbKeepModificationTime = CheckBox("cbKeepModificationTime", "Keep the modification time",
                                    QStringLiteral("If this option is selected, a saved file keeps the date and time it was last changed.") +
                                        kLf + QStringLiteral("For libraries sorted by date."),
                                    tags);
  cobWriteFormat = new QComboBox(tags);
  cobWriteFormat->setObjectName(QStringLiteral("cobWriteFormat"));
  // Index 0 is "2.3" and index 1 is "2.4"; FormShow and btnUpdateClick map them to the boolean
  // WriteFormat.
  cobWriteFormat->addItems({QStringLiteral("2.3"), QStringLiteral("2.4")});
  cobWriteFormat->setToolTip(QStringLiteral("The version of new ID3v2 tags."));
  cbConvertID3 = CheckBox("cbConvertID3", "Convert existing ID3v2 tags",
                          QStringLiteral("If this option is selected, an ID3v2 tag of the other version is converted to this one on save.") +
                              kLf + QStringLiteral("Otherwise a tag keeps its version."),
                          tags);
  // The Unicode box shares row 1 with the format combo, and the resize box shares row 2 with the
  // width label and edit; the other boxes span all three columns.
  grid->addWidget(cbRemoveTagBefore, 0, 0, 1, 3);
  grid->addWidget(cbWriteUnicode, 1, 0, 1, 2);
  grid->addWidget(cobWriteFormat, 1, 2);
  grid->addWidget(cbResizeCover, 2, 0);
  grid->addWidget(new QLabel(QStringLiteral("Width (pixels)"), tags), 2, 1, Qt::AlignRight);
  grid->addWidget(edCoverWidth, 2, 2);
  grid->addWidget(cbConvertID3, 3, 0, 1, 3);
  grid->addWidget(cbPreserveTags, 4, 0, 1, 3);
  grid->addWidget(cbKeepModificationTime, 5, 0, 1, 3);
  column->addWidget(tags);

  QGroupBox* other = Panel("Other Options", page);
  auto* otherColumn = new QVBoxLayout(other);
  cbNoHorizontal = CheckBox("cbNoHorizontal", "No horizontal scrollbar in Comments",
                            QStringLiteral("If this option is checked, the text will wrap at the end even if no CR is present."), other);
  cbConfirmUpdate = CheckBox("cbConfirmUpdate", "Confirm tag update",
                             QStringLiteral("If this option is checked, a confirmation dialog box will appear when updating a tag."), other);
  cbExitOnUpdate = CheckBox("cbExitOnUpdate", "Exit on tag update",
                            QStringLiteral("If this option is checked, the window will be closed after an update."), other);
  cbConfirmLosses = CheckBox("cbConfirmLosses", "Confirm what a save removes",
                             QStringLiteral("If this option is checked, a save that would remove tag items you did not edit asks first."),
                             other);
  // The boxes are stacked in this order, so "Confirm what a save removes" sits above "Exit on tag
  // update".
  for (QCheckBox* box : {cbNoHorizontal, cbConfirmUpdate, cbConfirmLosses, cbExitOnUpdate}) otherColumn->addWidget(box);
  auto* undo = new QHBoxLayout;
  // The undo count allows 4 digits and the megabytes allow 5; btnUpdateClick raises either to at
  // least 1.
  edUndoOperations = NumberEdit("edUndoOperations", 4, other);
  edUndoOperations->setToolTip(QStringLiteral("How many saves, removals and renames Undo (Ctrl+Z) can take back."));
  edUndoMegabytes = NumberEdit("edUndoMegabytes", 5, other);
  edUndoMegabytes->setToolTip(QStringLiteral("The room the undo records may take; the oldest are dropped first."));
  undo->addWidget(new QLabel(QStringLiteral("Undo the last"), other));
  undo->addWidget(edUndoOperations);
  undo->addWidget(new QLabel(QStringLiteral("operations, in at most"), other));
  undo->addWidget(edUndoMegabytes);
  undo->addWidget(new QLabel(QStringLiteral("MB"), other));
  undo->addStretch(1);
  otherColumn->addLayout(undo);
  column->addWidget(other);
  column->addStretch(1);
  return page;
}

QWidget* TFrmProgramOptions::BuildLogPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  QGroupBox* log = Panel("Log Options", page);
  auto* row = new QHBoxLayout(log);
  cbLogmode = CheckBox("cbLogmode", "On/Off", QString(), log);
  btnViewLog = TextButton("btnViewLog", "View log", 0x6A76DD, log);
  btnDeleteLog = TextButton("btnDeleteLog", "Delete log", 0x6A76DD, log);
  row->addWidget(cbLogmode);
  row->addWidget(btnViewLog);
  row->addWidget(btnDeleteLog);
  column->addWidget(log);
  column->addStretch(1);
  // clicked fires only on a user's click, so the setChecked calls in FormShow and in the handlers
  // never run cbLogmodeClick.
  connect(cbLogmode, &QCheckBox::clicked, this, &TFrmProgramOptions::cbLogmodeClick);
  connect(btnViewLog, &QPushButton::clicked, this, &TFrmProgramOptions::btnViewLogClick);
  connect(btnDeleteLog, &QPushButton::clicked, this, &TFrmProgramOptions::btnDeleteLogClick);
  return page;
}

QWidget* TFrmProgramOptions::BuildUpdatePage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  QGroupBox* options = Panel("Update Options", page);
  auto* grid = new QGridLayout(options);
  cbDoCheck = CheckBox("cbDoCheck", "Check for updates", QString(), options);
  edEveryDays = NumberEdit("edEveryDays", 2, options);
  cbQuiet = CheckBox("cbQuiet", "Don't tell me if no update is available", QString(), options);
  grid->addWidget(cbDoCheck, 0, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Every # days"), options), 1, 0, Qt::AlignRight);
  grid->addWidget(edEveryDays, 1, 1);
  grid->addWidget(cbQuiet, 2, 0, 1, 2);
  column->addWidget(options);
  QGroupBox* manual = Panel("Manual Update", page);
  auto* row = new QHBoxLayout(manual);
  QPushButton* notes = TextButton("btnViewReleaseNotes", "View releasenotes", 0x6A76DD, manual);
  QPushButton* check = TextButton("btnCheckUpdates", "Check now", 0x6A76DD, manual);
  row->addWidget(notes);
  row->addWidget(check);
  column->addWidget(manual);
  column->addStretch(1);
  // The release notes open in a modal window over this dialog.
  connect(notes, &QPushButton::clicked, this, [this] { (new TFrmUpdateInfo(this))->exec(); });
  connect(check, &QPushButton::clicked, this, [] { CheckForUpdates(); });
  return page;
}

// The controls are refilled from the records on every show, so values changed and then cancelled
// do not survive into the next opening.
void TFrmProgramOptions::FormShow() {
  Log("FormShow", QStringLiteral("Enter"));
  CentreOnMainWindow(this);
  cbLogmode->setChecked(LogMode);
  EnableLogButtons();
  const TProgramOptions& o = FOptions;
  cbRemoveTagBefore->setChecked(o.RemoveTagBefore);
  cbWriteUnicode->setChecked(o.WriteUnicode);
  cbResizeCover->setChecked(o.ResizeCover);
  edCoverWidth->setText(QString::number(o.CoverWidth));
  cbPreserveTags->setChecked(o.PreserveTags);
  cbKeepModificationTime->setChecked(o.KeepModificationTime);
  cbNoHorizontal->setChecked(o.NoHorizontal);
  cbConfirmUpdate->setChecked(o.ConfirmUpdate);
  cbConfirmLosses->setChecked(o.ConfirmLosses);
  cbConvertID3->setChecked(o.ConvertID3);
  cbExitOnUpdate->setChecked(o.ExitOnUpdate);
  cbDoCheck->setChecked(o.CheckUpdates);
  edEveryDays->setText(QString::number(o.CheckDays));
  edUndoOperations->setText(QString::number(o.UndoOperations));
  edUndoMegabytes->setText(QString::number(o.UndoMegabytes));
  cbQuiet->setChecked(FGlobal.DontTell);
  cobWriteFormat->setCurrentIndex(o.WriteFormat ? 1 : 0);
  // The caption shows the date of the next scheduled check, which is stored as a day count and
  // converted by DaysToDate.
  cbDoCheck->setText(QStringLiteral("Check for updates (") +
                     QLocale().toString(DaysToDate(o.NextCheck).date(), QLocale::ShortFormat) + u')');
  SetStartFolder(o.StartFolder);
  // Each show starts on the first page, with focus on "Cancel changes".
  FPages->setCurrentIndex(0);
  btnCancel->setFocus();
}

void TFrmProgramOptions::SetStartFolder(const QString& folder) {
  laStartFolder->setText(folder);
  laStartFolder->setToolTip(folder);
}

// Copies every control into the records; an empty numeric edit gives 0, except the two undo
// values, where "" or "0" becomes 1.
void TFrmProgramOptions::btnUpdateClick() {
  TProgramOptions& o = FOptions;
  const int daysBefore = o.CheckDays;
  o.RemoveTagBefore = cbRemoveTagBefore->isChecked();
  o.WriteUnicode = cbWriteUnicode->isChecked();
  o.ResizeCover = cbResizeCover->isChecked();
  o.CoverWidth = edCoverWidth->text().toInt();
  o.PreserveTags = cbPreserveTags->isChecked();
  o.KeepModificationTime = cbKeepModificationTime->isChecked();
  o.WriteFormat = cobWriteFormat->currentIndex() == 1;
  o.NoHorizontal = cbNoHorizontal->isChecked();
  o.ConfirmUpdate = cbConfirmUpdate->isChecked();
  o.ConfirmLosses = cbConfirmLosses->isChecked();
  o.ConvertID3 = cbConvertID3->isChecked();
  o.ExitOnUpdate = cbExitOnUpdate->isChecked();
  o.StartFolder = laStartFolder->text();
  o.CheckUpdates = cbDoCheck->isChecked();
  o.CheckDays = edEveryDays->text().toInt();
  o.UndoOperations = std::max(edUndoOperations->text().toInt(), 1);
  o.UndoMegabytes = std::max(edUndoMegabytes->text().toInt(), 1);
  FGlobal.DontTell = cbQuiet->isChecked();
  // The next check moves with the interval, in memory only: the schedule writes it when it runs.
  if (o.CheckDays != daysBefore) o.NextCheck = TodayInDays() + o.CheckDays;
  Log("btnUpdateClick", QStringLiteral("Updated"));
  setResult(QDialog::Accepted);
  close();
}

// Only a close after "Save changes" has set Accepted writes the records to the settings.
void TFrmProgramOptions::closeEvent(QCloseEvent* event) {
  if (result() == QDialog::Accepted)
    WriteProgramOptions(FOptions, FGlobal, ProgramRegistry(), CommonRegistry());
  Log("FormClose", QStringLiteral("Closed"));
  // The close box ends with nothing written; so does "Cancel changes".
  const int outcome = result();
  QDialog::closeEvent(event);
  setResult(outcome);
}

// Flips the global LogMode at once, without waiting for Save, and resets the box from it so the
// box and the mode cannot disagree; "Cancel changes" does not undo it.
void TFrmProgramOptions::cbLogmodeClick() {
  LogMode = !LogMode;
  cbLogmode->setChecked(LogMode);
  EnableLogButtons();
}

void TFrmProgramOptions::EnableLogButtons() {
  btnViewLog->setEnabled(LogMode);
  btnDeleteLog->setEnabled(LogMode);
}

void TFrmProgramOptions::btnViewLogClick() {
  // A missing log file is reported as empty; otherwise the shell opens it, and its error text is
  // shown if that fails.
  if (!FileExists(APPinformation.LogFilename)) {
    Dialogs().ShowSMD(3, QStringLiteral("OK"), QString(), QStringLiteral("The logfile is empty!"), QString());
    return;
  }
  QString error;
  if (!ShellOpen(QStringLiteral("open"), APPinformation.LogFilename, 1, error))
    Dialogs().ShowSMD(3, QStringLiteral("OK"), QString(), QStringLiteral("Problem opening logfile!"), error);
}

// Only a "Yes" goes on. A failed delete is not reported, and LogMode is switched off either way.
void TFrmProgramOptions::btnDeleteLogClick() {
  if (!Dialogs().ShowSMD(2, QStringLiteral("Yes"), QStringLiteral("No"),
                             QStringLiteral("The logfile will be deleted and LogMode will be reset."),
                             QStringLiteral("Is this what you want?")))
    return;
  QString ignored;
  ShellDeleteFile(APPinformation.LogFilename, kSilentFileOperation, ignored);
  LogMode = false;
  cbLogmode->setChecked(false);
  EnableLogButtons();
}
