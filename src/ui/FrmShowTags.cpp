/*
 * Builds and runs the tag editor window: a toolbar, a file name box, a findings line, an
 * audio-properties table, a cover panel, action buttons and an editable tag grid. The constructor
 * builds the widgets and restores the stored size and position. FormShow places the window, sets
 * up stepping through TrackList and reads the file named in CallBackInformation, or shows the read
 * error and closes. GetTagInformation fills every panel from one read TTagItem and keeps it in
 * FReadItem and FStoredTag for the saving code to compare against. Closing first commits an open
 * cell edit and resolves unsaved changes, and only then writes the window's geometry back.
 */
#include "FrmShowTags.h"

#include "GlobalRecords.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "RunMode.h"
#include "Settings.h"
#include "FrmAbout.h"
#include "FrmNsTags.h"
#include "FrmProgramOptions.h"
#include "ShellOperations.h"
#include "TagEditing.h"
#include "TagService.h"
#include "UnitRoutines.h"
#include "UiColors.h"
#include "WallPaper.h"
#include "WindowParts.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Defined at namespace scope so the opener and the saving code share one list; with fewer than two
// entries FormShow disables both stepping buttons.
QStringList TrackList;
int TrackIndex = 0;

namespace {

// Entries are named "frmShowTags." plus the method, for example frmShowTags.FormShow.
void Log(const char* method, const QString& text) {
  WriteToLog(QStringLiteral("frmShowTags.") + QLatin1String(method), text);
}

// A fixed size, so the left column's panels never take the space the window grows by.
QGroupBox* Panel(const QString& title, QSize size, QWidget* parent) {
  auto* panel = new QGroupBox(title, parent);
  panel->setFixedSize(size);
  return panel;
}
}  // namespace

TFrmShowTags::TFrmShowTags(TProgramOptions& options, TGlobalOptions& global, QWidget* parent)
    : TModalWindow(parent), FOptions(options), FGlobal(global), FStoredTag(std::make_unique<TagInfoRecord>()) {
  setObjectName(QStringLiteral("frmShowTags"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));  // the system substitutes its nearest face
  setWindowTitle(APPinformation.Name + QStringLiteral(" (") + APPinformation.Version + QStringLiteral(")"));
  TWallPaper* paper = InstallWallPaper(this, "editor");
  auto* column = new QVBoxLayout(paper);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  BuildToolbar(paper);
  column->addWidget(FToolbar);
  BuildPanels(paper);
  // The left column keeps its designed size; the tag grid takes what the window grows by.
  setMinimumSize(600, 730);
  TSettingsKey& registry = ProgramRegistry();
  // The stored size is raised to the minimum when smaller: a stored 500 by 900 becomes 600 by 900.
  resize(std::max(Read(registry, Setting::EditorWidth), 600), std::max(Read(registry, Setting::EditorHeight), 730));
  // The position is taken as stored; FormShow replaces a zero coordinate.
  move(Read(registry, Setting::EditorLeft), Read(registry, Setting::EditorTop));
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, [this] { UndoAndReread(); });
  auto* save = new QShortcut(QKeySequence::Save, this);
  connect(save, &QShortcut::activated, this, [this] {
    // The cell being typed in is committed first, so the keyboard save includes the text not yet
    // left; it saves only when the Save button is enabled.
    STG->CommitOpenEditor();
    if (btnUpdate->isEnabled()) btnUpdateTagClick();
  });
  Log("FormCreate", QStringLiteral("Exit"));
}

TFrmShowTags::~TFrmShowTags() { Log("FormDestroy", QStringLiteral("Exit")); }

void TFrmShowTags::BuildToolbar(QWidget* paper) {
  FToolbar = new QWidget(paper);
  FToolbar->setFixedHeight(32);
  auto* row = new QHBoxLayout(FToolbar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  QToolButton* options = AddToolButton(row, "btnOptions", QStyle::SP_FileDialogContentsView, "Set program options", 28);
  AddToolSeparator(row);
  QToolButton* definitions = AddToolButton(row, "btnDefinitions", QStyle::SP_FileDialogInfoView, "View the Tag definitions.", 28);
  AddToolSeparator(row);
  btnRemoveTag = AddToolButton(row, "btnRemoveTag", QStyle::SP_TrashIcon, "Remove the tag!", 28);
  AddToolSeparator(row);
  QToolButton* help = AddToolButton(row, "btnHelp", QStyle::SP_DialogHelpButton, "Get help from Corvid's web-site.", 28);
  QToolButton* about = AddToolButton(row, "btnAbout", QStyle::SP_MessageBoxInformation, "View various information about the program.", 28);
  AddToolSeparator(row);
  btnNsTags = AddToolButton(row, "btnNsTags", QStyle::SP_FileDialogListView, "Show non-standard tags.", 28);
  // Kept so the separator can be hidden together with btnNsTags when the file has no non-standard
  // items.
  FNsSeparator = AddToolSeparator(row);
  QToolButton* close = AddToolButton(row, "btnClose", QStyle::SP_DialogCloseButton, "Close the program.", 28);
  row->addStretch(1);
  connect(options, &QToolButton::clicked, this, [this] {
    (new TFrmProgramOptions(FOptions, FGlobal, this))->exec();
    // The options window is modal, so this runs only after it has closed.
    ApplyDisplayOptions();  // what changed there shows here at once
  });
  connect(about, &QToolButton::clicked, this, [this] { (new TFrmAbout(FGlobal, this))->exec(); });
  // Shows the non-standard items of the file as last read, not of any unsaved edits.
  connect(btnNsTags, &QToolButton::clicked, this, [this] { (new TFrmNsTags(FReadItem.NsItems, this))->exec(); });
  connect(definitions, &QToolButton::clicked, this, &TFrmShowTags::OpenTagDefinitions);
  connect(help, &QToolButton::clicked, this, [] {
    // The shell's error text is dropped; a failed help open shows nothing.
    QString ignored;
    ShellOpen(QStringLiteral("open"), APPinformation.WebName, 1, ignored);
  });
  connect(btnRemoveTag, &QToolButton::clicked, this, &TFrmShowTags::btnRemoveTagClick);
  connect(close, &QToolButton::clicked, this, &QDialog::close);
}

void TFrmShowTags::BuildPanels(QWidget* paper) {
  // Relies on the constructor having given paper its QVBoxLayout and added the toolbar, so the
  // file name box lands below the toolbar.
  auto* column = static_cast<QVBoxLayout*>(paper->layout());
  auto* filename = new QGroupBox(QStringLiteral("Filename"), paper);
  filename->setFixedHeight(42);
  column->addWidget(filename);
  laFilename = new QLabel(filename);
  laFilename->setObjectName(QStringLiteral("laFilename"));
  laFilename->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* filenameLayout = new QVBoxLayout(filename);
  filenameLayout->setContentsMargins(6, 0, 6, 2);
  filenameLayout->addWidget(laFilename);
  // The findings line goes between the file name box and the panels.
  BuildProblemsLine(paper);

  auto* panels = new QHBoxLayout;
  panels->setSpacing(2);
  // Stretch 1 gives the panels all the height the window grows by.
  column->addLayout(panels, 1);
  auto* left = new QVBoxLayout;
  left->setSpacing(2);
  panels->addLayout(left);
  QGroupBox* audio = Panel(QStringLiteral("Audio Information"), QSize(308, 290), paper);
  left->addWidget(audio);
  STGaudio = new QTableWidget(2, 2, audio);
  STGaudio->setObjectName(QStringLiteral("STGaudio"));
  STGaudio->horizontalHeader()->hide();
  STGaudio->verticalHeader()->hide();
  STGaudio->verticalHeader()->setDefaultSectionSize(19);
  STGaudio->setEditTriggers(QAbstractItemView::NoEditTriggers);
  STGaudio->setColumnWidth(1, 220);
  STGaudio->horizontalHeader()->setStretchLastSection(true);
  (new QVBoxLayout(audio))->addWidget(STGaudio);

  paCover = new TCoverPanel(paper);
  paCover->setFixedSize(308, 226);
  left->addWidget(paCover);

  QGroupBox* action = Panel(QStringLiteral("Action"), QSize(308, 123), paper);
  left->addWidget(action);
  // The stretch keeps the three fixed panels at the top of the left column.
  left->addStretch(1);
  // Buttons sit at fixed positions inside the Action box, 33 pixels apart: y = 20, 53 and 86.
  auto actionButton = [&](const char* name, const char* caption, int y) {
    QPushButton* button = BevelButton(name, QString::fromLatin1(caption), 0x808080, action);
    button->setGeometry(20, y, 268, 28);
    return button;
  };
  btnPrev = actionButton("btnPrev", "Previous track", 20);
  btnNext = actionButton("btnNext", "Next    track", 53);
  btnUpdate = actionButton("btnUpdate", "Save changes", 86);
  // The badge is a child of the Save button, at x 240 inside its 268-pixel width, near the right
  // end.
  FBadge = new QLabel(btnUpdate);
  FBadge->setObjectName(QStringLiteral("badge"));
  FBadge->setAlignment(Qt::AlignCenter);
  FBadge->setGeometry(240, 5, 18, 18);
  SetBadge(false);
  connect(btnPrev, &QPushButton::clicked, this, &TFrmShowTags::btnPrevClick);
  connect(btnNext, &QPushButton::clicked, this, &TFrmShowTags::btnNextClick);
  connect(btnUpdate, &QPushButton::clicked, this, &TFrmShowTags::btnUpdateTagClick);

  auto* tags = new QGroupBox(QStringLiteral("Tag Information"), paper);
  panels->addWidget(tags, 1);
  STG = new TTagGrid(tags);
  STG->setObjectName(QStringLiteral("STG"));
  // Each edit in column 1 passes through ValidateTagCell before it is stored.
  auto* delegate = new TTagGridDelegate(ValidateTagCell, STG);
  STG->setItemDelegateForColumn(1, delegate);
  // Must follow the delegate's installation, because ApplyDisplayOptions looks the delegate up on
  // column 1.
  ApplyDisplayOptions();
  STG->setStyleSheet(QStringLiteral("QTableWidget::item:selected, QTableWidget::item:focus { background: %1; color: black }")
                         .arg(TColorToQColor(0x80FFFF).name()));
  (new QVBoxLayout(tags))->addWidget(STG);
}

void TFrmShowTags::ApplyDisplayOptions() {
  // When column 1 has no TTagGridDelegate the option is not applied.
  if (auto* delegate = dynamic_cast<TTagGridDelegate*>(STG->itemDelegateForColumn(1)))
    delegate->SetNoHorizontal(FOptions.NoHorizontal);
}

// Looks children up by object name, such as "btnUpdate"; returns null when none matches.
QPushButton* TFrmShowTags::Button(const QString& name) const { return findChild<QPushButton*>(name); }
QToolButton* TFrmShowTags::ToolButton(const QString& name) const { return findChild<QToolButton*>(name); }

void TFrmShowTags::FormShow() {
  Log("FormShow", QStringLiteral("Enter"));
  QPoint position = pos();
  // A zero coordinate counts as never stored; the window then opens 50 pixels from the main
  // window's corner.
  if (position.y() == 0) position.setY(FGlobal.MainTop + 50);
  if (position.x() == 0) position.setX(FGlobal.MainLeft + 50);
  move(position);
  Log("FormShow", QStringLiteral("RunMode=%1").arg(RunMode));
  btnPrev->setVisible(RunMode != AlbumMode);
  btnNext->setVisible(RunMode != AlbumMode);
  if (RunMode == TrackMode) LoadAlbumTrackList();
  // Stepping needs somewhere to go.
  btnPrev->setEnabled(TrackList.size() > 1);
  btnNext->setEnabled(TrackList.size() > 1);
  paCover->Reset();
  btnUpdate->setEnabled(true);
  // On success the tag grid gets the focus; otherwise the error is shown and the window closed.
  if (GetTagInformation(CallBackInformation.AudioFilename)) {
    STG->FitColumns(3);
    STG->setCurrentCell(0, 1);  // typing goes into the Track Title
    STG->setFocus();
    return;
  }
  // The dialog and close run from the event loop 100 ms later, after FormShow has returned.
  QTimer::singleShot(100, this, [this] {
    Dialogs().ShowSMD(3, QStringLiteral("Exit"), QString(), FErrorMsg1, FErrorMsg2);
    close();
  });
}

void TFrmShowTags::closeEvent(QCloseEvent* event) {
  // Committing first makes a half-typed cell count as a change for ResolveUnsavedChanges.
  STG->CommitOpenEditor();
  if (!ResolveUnsavedChanges(QStringLiteral("Discard"))) {
    // The close is refused and the window stays open; the geometry is then not written.
    event->ignore();
    return;
  }
  TSettingsKey& registry = ProgramRegistry();
  Write(registry, Setting::EditorTop, y());
  Write(registry, Setting::EditorLeft, x());
  Write(registry, Setting::EditorHeight, height());
  Write(registry, Setting::EditorWidth, width());
  Log("FormClose", QStringLiteral("Exit"));
  QDialog::closeEvent(event);
}

void TFrmShowTags::resizeEvent(QResizeEvent* event) {
  TModalWindow::resizeEvent(event);
  // Runs after the base resize so the three columns fit the new width.
  STG->FitColumns(3);
}

bool TFrmShowTags::GetTagInformation(const QString& file) {
  Log("GetTagInformation", QStringLiteral("Enter"));
  paCover->Reset();
  btnUpdate->setEnabled(true);
  SetBadge(false);
  laFilename->setText(file);
  // The audio table is reset to two empty rows before reading, so a failed read shows none of the
  // previous file.
  STGaudio->clearContents();
  STGaudio->setRowCount(2);

  TTagItem item;
  item.Filename = file;
  item.TmpDir = APPinformation.TempDir;
  // An empty item clears the previous file's findings before the read, which may fail.
  ShowProblems(TTagItem());
  if (!ReadAudioTag(item)) {
    // The messages wait for FormShow's dialog; FReadItem and FStoredTag still hold the previous
    // file.
    FErrorMsg1 = item.ErrorMsg1;
    FErrorMsg2 = item.ErrorMsg2;
    return false;
  }
  ShowProblems(item);
  EnableFileActions(true);
  // Must follow EnableFileActions, which made the cover editable unconditionally; this narrows it
  // to what the file allows.
  paCover->SetEditable(CoverEditable(item));
  FillAudioGrid(item);
  const bool others = !item.NsItems.isEmpty();
  btnNsTags->setVisible(others);
  FNsSeparator->setVisible(others);
  FillTagGrid(item);
  paCover->Load(item);
  *FStoredTag = RecordFromItem(item);
  FReadItem = item;
  FReadItem.ImageFn.clear();  // deleted once loaded
  return true;
}

void TFrmShowTags::FillAudioGrid(const TTagItem& item) {
  QFont bold = STGaudio->font();
  bold.setBold(true);
  int counter = 0;
  for (const TAudioRow& row : AudioPanelRows(item)) {
    // The table starts at two rows and grows one row per further audio entry.
    if (counter >= STGaudio->rowCount()) STGaudio->setRowCount(counter + 1);
    auto* captionItem = new QTableWidgetItem(row.Caption);
    captionItem->setFont(bold);
    STGaudio->setItem(counter, 0, captionItem);
    STGaudio->setItem(counter, 1, new QTableWidgetItem(row.Text));
    ++counter;
  }
  STGaudio->resizeColumnToContents(0);
}

void TFrmShowTags::FillTagGrid(const TTagItem& item) {
  ClearTagGrid();
  for (int row = 0; row < kTagRows; ++row) {
    // The compilation row holds a check box, set on its own below.
    if (row == kCompilationRow) continue;
    STG->SetValue(row, TrimText(item.*TagRow(row).ItemField()));
  }
  // Only the text "1" checks it; "0", empty or any other value leaves it unchecked.
  STG->SetCompilationChecked(item.Compilation == QLatin1String("1"));
  // The comment row's caption shows the file's comment description, or "Comments" when it has
  // none.
  STG->item(kCommentRow, 0)->setText(item.CommentDesc.isEmpty() ? QStringLiteral("Comments") : item.CommentDesc);
  STG->FitColumns(3);
}

void TFrmShowTags::ClearTagGrid() {
  for (int row = 0; row < kTagRows; ++row) STG->SetValue(row, QString());
  STG->SetCompilationChecked(false);
  // Restores the default caption that FillTagGrid may have replaced with a comment description.
  STG->item(kCommentRow, 0)->setText(QString::fromLatin1(TagRow(kCommentRow).Caption));
}

std::optional<QString> ValidateTagCell(int row, const QString& text) {
  // The dialog takes the focus from the editor, which would validate again.
  static bool validating = false;
  if (validating) return text;
  const TFieldCheck check = CheckTagField(TagRow(row).ItemField(), text);
  if (!check.Accepted) {
    validating = true;
    Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), check.Refused, check.Reason);
    validating = false;
  }
  // A refused value yields nothing, so the cell keeps its old text.
  return check.Accepted;
}

void TFrmShowTags::SetBadge(bool saved) {
  // One colour and sign for saved, another for not saved; the 9-pixel radius on the 18-pixel badge
  // makes it round.
  const QColor colour = TColorToQColor(saved ? 0x008000 : 0x0000FF);
  FBadge->setText(saved ? QStringLiteral("+") : QStringLiteral("-"));
  // Kept as a property so the colour can be read back without parsing the style sheet.
  FBadge->setProperty("colour", colour);
  FBadge->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; border-radius: 9px").arg(colour.name()));
}

void TFrmShowTags::EnableFileActions(bool on) {
  btnUpdate->setEnabled(on);
  btnRemoveTag->setEnabled(on);
  // Turning the cover panel's editing on or off together with saving and tag removal.
  paCover->SetEditable(on);
}

void TFrmShowTags::OpenTagDefinitions() {
  QString error;
  const QString address = TagDefinitionsAddress();
  // A failed open names the address and shows the shell's error text.
  if (!ShellOpen(QStringLiteral("open"), address, 1, error))
    Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("Error opening \"%1\".").arg(address), error);
}
