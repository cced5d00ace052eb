/*
 * A modal window edits the tags of several audio files at once. ReadFiles reads every file with
 * its cover into FItems, in FFiles order, and ShowFiles fills the audio summary, the tag grid
 * (each field's common value or a marker) and the cover panel. SaveChanges turns the grid's
 * changed fields into one item per file, asks once about losses, saves through SaveAll under a
 * single undo operation, and then reads the files again. RunTool and closeEvent first offer to
 * save, discard or cancel pending edits.
 */
#include "FrmMultiTags.h"

#include "GlobalRecords.h"
#include "LogFile.h"
#include "FrmBatchTool.h"
#include "FrmShowTags.h"
#include "MessageDialogs.h"
#include "MultiEditing.h"
#include "SaveLosses.h"
#include "TagEditing.h"
#include "TagService.h"
#include "UiColors.h"
#include "UnitRoutines.h"
#include "WallPaper.h"
#include "UndoJournal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Each entry's method gets the window's prefix, so SaveAll logs as "frmMultiTags.SaveAll".
void Log(const char* method, const QString& text) {
  WriteToLog(QStringLiteral("frmMultiTags.") + QLatin1String(method), text);
}

// What a field shows for the files: their common value, or the marker.
void ShowField(TTagGrid* grid, int row, const QList<TTagItem>& items) {
  // The compilation row is a check box, not text: a common "1" checks it, any other common value
  // unchecks it, and no common value marks it as different.
  if (row == kCompilationRow) {
    const std::optional<QString> common = CommonValue(items, &TTagItem::Compilation);
    if (!common) grid->SetDifferent(row);
    else grid->SetCompilationChecked(*common == QLatin1String("1"));
    return;
  }
  // Any other row compares the item field that its TagRow names; no common value means the files
  // differ there.
  const std::optional<QString> common = CommonValue(items, TagRow(row).ItemField());
  if (common) grid->SetValue(row, *common);
  else grid->SetDifferent(row);
}

// The fields the user changed, with their new values; a field still "<different values>" is none.
QList<TFieldEdit> Edits(const QList<TTagItem>& items, const TTagGrid& grid) {
  // Recomputed from the grid on each call, so the result always reflects what the grid shows at
  // that moment.
  return MultiEdits(items, grid.Shown(), grid.DifferentFields());
}
}  // namespace

TFrmMultiTags::TFrmMultiTags(TProgramOptions& options, TGlobalOptions& global, QStringList files, QWidget* parent)
    : TModalWindow(parent), FOptions(options), FGlobal(global), FFiles(std::move(files)) {
  setObjectName(QStringLiteral("frmMultiTags"));
  setWindowTitle(APPinformation.Name + QStringLiteral(" (") + APPinformation.Version + QStringLiteral(")"));
  TWallPaper* paper = InstallWallPaper(this, "editor");
  BuildPanels(paper);
  setMinimumSize(600, 640);
  resize(718, 700);
  // Never asks to stop by default; SaveAll calls it with each file's index, so a replacement can
  // end a batch part way and leave the rest skipped.
  FStopRequest = [](int) { return false; };
  auto* save = new QShortcut(QKeySequence::Save, this);
  // The cell being typed in is committed first, so that its value counts as an edit.
  connect(save, &QShortcut::activated, this, [this] {
    STG->CommitOpenEditor();
    SaveChanges();
  });
  Log("FormCreate", QStringLiteral("Exit"));
}

// Files label on top; below it a left column of fixed 308-pixel width (audio summary, cover,
// buttons) and the tag grid, which takes the remaining width.
void TFrmMultiTags::BuildPanels(QWidget* paper) {
  auto* column = new QVBoxLayout(paper);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  auto* filesPanel = new QGroupBox(QStringLiteral("Files"), paper);
  laFiles = new QLabel(filesPanel);
  laFiles->setObjectName(QStringLiteral("laFiles"));
  (new QVBoxLayout(filesPanel))->addWidget(laFiles);
  column->addWidget(filesPanel);

  auto* panels = new QHBoxLayout;
  column->addLayout(panels, 1);
  auto* left = new QVBoxLayout;
  panels->addLayout(left);
  auto* audio = new QGroupBox(QStringLiteral("Audio Information"), paper);
  audio->setFixedSize(308, 140);
  STGaudio = new QTableWidget(4, 2, audio);
  STGaudio->setObjectName(QStringLiteral("STGaudio"));
  STGaudio->horizontalHeader()->hide();
  STGaudio->verticalHeader()->hide();
  STGaudio->verticalHeader()->setDefaultSectionSize(19);
  STGaudio->setEditTriggers(QAbstractItemView::NoEditTriggers);
  STGaudio->horizontalHeader()->setStretchLastSection(true);
  (new QVBoxLayout(audio))->addWidget(STGaudio);
  left->addWidget(audio);
  paCover = new TCoverPanel(paper);
  paCover->setFixedSize(308, 226);
  left->addWidget(paCover);
  btnUpdate = BevelButton("btnUpdate", QStringLiteral("Save changes"), 0x808080, paper);
  btnUpdate->setFixedSize(308, 32);
  connect(btnUpdate, &QPushButton::clicked, this, &TFrmMultiTags::SaveChanges);
  left->addWidget(btnUpdate);
  auto* tools = BevelButton("btnTools", QStringLiteral("Tools"), 0x808080, paper);
  tools->setFixedSize(308, 32);
  auto* menu = new QMenu(tools);
  // Each tool is reached only through RunTool, which deals with unsaved edits first.
  for (TBatchTool tool : {TBatchTool::TagsFromNames, TBatchTool::NamesFromTags, TBatchTool::NumberTracks, TBatchTool::ChangeCase})
    menu->addAction(BatchToolCaption(tool), this, [this, tool] { RunTool(tool); });
  tools->setMenu(menu);
  left->addWidget(tools);
  auto* close = BevelButton("btnClose", QStringLiteral("Close"), 0x808080, paper);
  close->setFixedSize(308, 32);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  left->addWidget(close);
  left->addStretch(1);

  auto* tags = new QGroupBox(QStringLiteral("Tag Information"), paper);
  STG = new TTagGrid(tags);
  STG->setObjectName(QStringLiteral("STG"));
  // Column 1 holds the values; its cells are edited through a delegate that validates them with
  // ValidateTagCell.
  STG->setItemDelegateForColumn(1, new TTagGridDelegate(ValidateTagCell, STG));
  STG->setStyleSheet(QStringLiteral("QTableWidget::item:selected, QTableWidget::item:focus { background: %1; color: black }")
                         .arg(TColorToQColor(0x80FFFF).name()));
  (new QVBoxLayout(tags))->addWidget(STG);
  panels->addWidget(tags, 1);
}

void TFrmMultiTags::FormShow() {
  Log("FormShow", QStringLiteral("Enter"));
  CentreOnMainWindow(this);
  // On a failed or cancelled read the grid stays empty and the window is already closing.
  if (!ReadFiles()) return;
  ShowFiles();
  STG->setCurrentCell(0, 1);
  STG->setFocus();
}

// Every file is read with its cover, so that the covers can be compared. A file that cannot be
// read is named and the window closes: an edit must reach every file it shows.
bool TFrmMultiTags::ReadFiles() {
  // Cleared first so that a cancel or a failure leaves FItems empty, and closeEvent then closes
  // without asking.
  FItems.clear();
  QProgressDialog progress(QStringLiteral("Reading the files..."), QStringLiteral("Cancel"), 0, int(FFiles.size()), this);
  // The progress window appears only if reading takes longer than 500 ms.
  progress.setMinimumDuration(500);
  for (int i = 0; i < FFiles.size(); ++i) {
    progress.setValue(i);
    if (progress.wasCanceled()) {
      FItems.clear();
      close();
      return false;
    }
    TTagItem item;
    item.Filename = FFiles.at(i);
    // Each file gets its own cover folder named by its index, e.g. the third file uses "2/" under
    // FCoverDir, so extracted images do not overwrite one another.
    item.TmpDir = FCoverDir.filePath(QString::number(i)) + u'/';
    if (!ReadAudioTag(item)) {
      Dialogs().ShowSMD(3, QStringLiteral("Exit"), QString(), item.ErrorMsg1 + QStringLiteral(": ") + item.Filename,
                            item.ErrorMsg2);
      FItems.clear();  // nothing shown, so nothing to ask about on the way out
      // Queued, so the close runs from the event loop after this call has returned.
      QMetaObject::invokeMethod(this, &QDialog::close, Qt::QueuedConnection);
      return false;
    }
    FItems << item;
  }
  return true;
}

void TFrmMultiTags::ShowFiles() {
  laFiles->setText(QStringLiteral("%1 files").arg(FFiles.size()));
  // The tooltip lists the full paths, one per line.
  laFiles->setToolTip(FFiles.join(u'\n'));
  const TAudioSummary summary = SummarizeAudio(FItems);
  const std::pair<const char*, QString> rows[] = {{"Files", QString::number(FFiles.size())},
                                                  {"AudioType", summary.Formats},
                                                  {"Duration", summary.Duration},
                                                  {"Filesize", summary.Size}};
  QFont bold = STGaudio->font();
  bold.setBold(true);
  for (int row = 0; row < 4; ++row) {
    auto* caption = new QTableWidgetItem(QString::fromLatin1(rows[row].first));
    caption->setFont(bold);
    STGaudio->setItem(row, 0, caption);
    STGaudio->setItem(row, 1, new QTableWidgetItem(rows[row].second));
  }
  STGaudio->resizeColumnToContents(0);
  for (int row = 0; row < kTagRows; ++row) ShowField(STG, row, FItems);
  STG->FitColumns(3);
  // Different covers show the marker; the same cover loads from the first file; otherwise an empty
  // item is loaded, so the panel shows no cover.
  const TCoverState covers = CommonCover(FItems);
  if (covers == TCoverState::Different) paCover->ShowDifferent();
  else paCover->Load(covers == TCoverState::Same ? FItems.first() : TTagItem());
  // The images extracted during reading are deleted once the panel has been loaded.
  for (TTagItem& item : FItems)
    if (!item.ImageFn.isEmpty()) QFile::remove(item.ImageFn);
}

// True when a field was edited or the cover panel reports a change.
bool TFrmMultiTags::TagChanged() const { return !Edits(FItems, *STG).isEmpty() || paCover->Changed(); }

// How the files are saved, with the cover every file gets (cover's ImageFn and ImageType, or the
// save's KeepImage), as the cover panel decides.
std::optional<TSaveOptions> TFrmMultiTags::CoverForSaving(const TProgramOptions& options, TTagItem& cover) {
  // The cover panel fills the cover item and may adjust the save options; on failure its message
  // is shown and the result is empty.
  TSaveOptions save = TSaveOptions::From(options, APPinformation.TempDir);
  if (const auto failure = paCover->PrepareForSaving(cover, save, options)) {
    Dialogs().ShowSMD(3, QStringLiteral("Exit"), QString(), QStringLiteral("Error saving the tags"), *failure);
    return std::nullopt;
  }
  return save;
}

QList<TTagItem> TFrmMultiTags::SaveItems(const TTagItem& cover, const TSaveOptions& save) const {
  return ItemsToSave(FItems, Edits(FItems, *STG), cover, save);
}

// One question for all files when the options would drop what the user did not edit.
std::optional<TProgramOptions> TFrmMultiTags::LossesOfAllFiles() {
  // A trial plan made with the stored options serves only to find losses; SaveChanges builds the
  // real plan with the options returned.
  TTagItem cover;
  const std::optional<TSaveOptions> save = CoverForSaving(FOptions, cover);
  if (!save) return std::nullopt;
  const QList<TTagItem> planned = SaveItems(cover, *save);
  QStringList losses;
  int files = 0;
  // Each file counts once and each loss is listed once: if file A loses X and Y and file B loses
  // X, the list is X, Y and the suffix reads "in 2 of the files".
  for (int i = 0; i < planned.size(); ++i) {
    const QStringList these = SaveLosses(FItems.at(i), planned.at(i));
    files += these.isEmpty() ? 0 : 1;
    for (const QString& loss : these)
      if (!losses.contains(loss)) losses << loss;
  }
  return AskAboutLosses(FOptions, losses, QStringLiteral(" (in %1 of the files)").arg(files));
}

bool TFrmMultiTags::SaveChanges() {
  STG->CommitOpenEditor();
  if (!TagChanged()) {
    Dialogs().ShowSMD(4, QStringLiteral("Continue"), QString(), QStringLiteral("The tags were not saved!"),
                          QStringLiteral("Nothing to save."));
    return false;
  }
  const std::optional<TProgramOptions> options = LossesOfAllFiles();
  // An empty result stops the save without writing anything.
  if (!options) return false;
  TTagItem cover;
  // Prepared again because the answer may have changed the options from FOptions.
  const std::optional<TSaveOptions> save = CoverForSaving(*options, cover);
  if (!save) return false;
  const TBatchOutcome outcome = SaveAll(SaveItems(cover, *save), *save);
  ShowBatchOutcome(outcome);
  // Set when at least one file was saved, even if others failed.
  CallBackInformation.Updated = !outcome.Saved.isEmpty();
  // The files as they now are; an edit that did not reach every file stays to be saved again.
  const QList<TFieldEdit> edits = Edits(FItems, *STG);
  if (!ReadFiles()) return false;
  ShowFiles();
  // After a partial save, each edited text row gets its typed value back, so TagChanged still sees
  // it as pending; the compilation row is left as read.
  if (!outcome.Failed.isEmpty() || !outcome.Skipped.isEmpty())
    for (int row = 0; row < kTagRows; ++row)
      for (const auto& [field, value] : edits)
        if (row != kCompilationRow && TagRow(row).ItemField() == field) STG->SetValue(row, value);
  // True only when every file was saved.
  return outcome.Failed.isEmpty() && outcome.Skipped.isEmpty();
}

TBatchOutcome TFrmMultiTags::SaveAll(const QList<TTagItem>& items, const TSaveOptions& save) {
  Log("SaveAll", QStringLiteral("Enter"));
  TBatchOutcome outcome;
  QProgressDialog progress(QString(), QStringLiteral("Cancel"), 0, int(items.size()), this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  // One entry for all the files, made durable together before the outcome is shown.
  TUndoOperation operation(QStringLiteral("tags"), FailuresOfGroups(outcome));
  for (int i = 0; i < items.size(); ++i) {
    progress.setLabelText(QStringLiteral("Saving file %1 of %2").arg(i + 1).arg(items.size()));
    progress.setValue(i);
    const QString file = items.at(i).Filename;
    // Stopping at index i marks it and every later file as skipped: stopping at 3 of 5 skips the
    // files at indexes 3 and 4.
    if (progress.wasCanceled() || FStopRequest(i)) {
      for (int rest = i; rest < items.size(); ++rest) outcome.Skipped << items.at(rest).Filename;
      break;
    }
    const TEditOutcome saved = SaveEditedTag(items.at(i), save);
    if (saved.Ok) outcome.Saved << file;
    else outcome.Failed.append({file, saved.ErrorMsg1 + QStringLiteral(": ") + saved.ErrorMsg2});
    for (const QString& note : saved.Notes) Log("SaveAll", file + QStringLiteral(": ") + note);
  }
  operation.Commit();
  progress.setValue(int(items.size()));
  // Called whatever the outcome, including failures and skips.
  paCover->MarkSaved();
  return outcome;
}

// A tool works on the files as saved: edits made here are saved (or dropped) first.
void TFrmMultiTags::RunTool(TBatchTool tool) {
  STG->CommitOpenEditor();
  if (TagChanged()) {
    const int answer = Dialogs().Ask(2, {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")},
                                         QStringLiteral("You have made changes to %1 audiofiles!").arg(FFiles.size()),
                                         QStringLiteral("Do you wish to save the changes first?"));
    // Save continues only if every file was saved, Discard continues, and Cancel or any other
    // answer leaves the tool unopened.
    if (answer == 0 ? !SaveChanges() : answer != 1) return;
  }
  auto* window = new TFrmBatchTool(tool, FOptions, FFiles, this);
  // Kept alive after exec so that its file list can be read, then deleted explicitly.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->exec();
  // The list of files is taken back from the tool window before rereading.
  FFiles = window->Files();
  delete window;
  if (ReadFiles()) ShowFiles();
}

void TFrmMultiTags::closeEvent(QCloseEvent* event) {
  STG->CommitOpenEditor();
  // With nothing read there is nothing to ask about.
  if (!FItems.isEmpty() && TagChanged()) {
    const int answer = Dialogs().Ask(2, {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")},
                                         QStringLiteral("You have made changes to %1 audiofiles!").arg(FFiles.size()),
                                         QStringLiteral("Do you wish to save the changes?"));
    // Same answers as in RunTool; ignoring the event keeps the window open.
    if (answer == 0 ? !SaveChanges() : answer != 1) {
      event->ignore();
      return;
    }
  }
  Log("FormClose", QStringLiteral("Exit"));
  QDialog::closeEvent(event);
}
