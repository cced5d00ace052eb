/*
 * Runs one batch tool over a fixed set of files. The constructor reads each file's tag once and
 * builds only the controls that tool needs, and every control change recomputes the whole preview
 * from scratch through Changes(). Changes() yields one TChange per file, in the files' order:
 * either the tag fields with their new values or a rename target, with Problem set where the file
 * is left alone. Apply() recomputes the same changes, writes each through the single-file save or
 * the rename routine inside one undo operation, and gathers the saved and failed files.
 */
#include "FrmBatchTool.h"

#include "GlobalRecords.h"
#include "MessageDialogs.h"
#include "MultiEditing.h"
#include "RenameAudioFile.h"
#include "TagEditing.h"
#include "TagGrid.h"
#include "TagPatterns.h"
#include "TagService.h"
#include "UndoJournal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The fields the case tool offers, by their grid rows.
constexpr int kCaseRows[] = {0, 1, 2, 3, 5, 7};

// Joins the change's fields with " | ". When old is set it takes each field's value from the item,
// otherwise the new value, so Old and New line up field by field.
QString Shown(const QList<TFieldEdit>& fields, const TTagItem& item, bool old) {
  QStringList parts;
  for (const auto& [field, value] : fields) parts << (old ? item.*field : value);
  return parts.join(QStringLiteral(" | "));
}
}  // namespace

// Old and New are what the preview shows. When Problem is set, New repeats it, so the row shows
// the reason in place of a result.
struct TFrmBatchTool::TChange {
  QString Old, New, Problem;  // Problem: why the file is left alone
  QList<TFieldEdit> Fields;   // what a tag tool sets
  QString Target;             // where the rename tool moves the file
};

// Splits the summary into a headline (its first line) and detail lines, escapes each detail for
// HTML and joins them with <BR>. The dialog's kind depends only on whether any file failed.
void ShowBatchOutcome(const TBatchOutcome& outcome) {
  const QStringList lines = BatchSummary(outcome).split(u'\n');
  QStringList details = lines.mid(1);
  for (QString& line : details) line = HandleHTMLescapeChars(line);
  Dialogs().ShowSMD(outcome.Failed.isEmpty() ? 4 : 3, QStringLiteral("Continue"), QString(), lines.first(),
                        details.join(QStringLiteral("<BR>")));
}

// A value outside the four tools gives an empty caption.
QString BatchToolCaption(TBatchTool tool) {
  switch (tool) {
    case TBatchTool::TagsFromNames: return QStringLiteral("Tags from file names");
    case TBatchTool::NamesFromTags: return QStringLiteral("File names from tags");
    case TBatchTool::NumberTracks: return QStringLiteral("Number tracks");
    case TBatchTool::ChangeCase: return QStringLiteral("Change case");
  }
  return {};
}

TFrmBatchTool::TFrmBatchTool(TBatchTool tool, const TProgramOptions& options, QStringList files, QWidget* parent)
    : TModalWindow(parent), FTool(tool), FOptions(options), FFiles(std::move(files)) {
  setObjectName(QStringLiteral("frmBatchTool"));
  setWindowTitle(BatchToolCaption(tool));
  // Each tag is read once here. The preview and Apply work from these copies, so changes made to
  // the files elsewhere while the window is open are not seen.
  for (const QString& file : FFiles) {
    TTagItem item;
    item.Filename = file;
    ReadAudioTag(item, false);  // a file that cannot be read shows its reason in the preview
    FItems << item;
  }
  BuildControls();
  resize(760, 480);
  // The preview is filled once here, because no control has sent a signal yet.
  UpdatePreview();
}

void TFrmBatchTool::BuildControls() {
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  column->addLayout(form);
  // Only this tool's controls are created. The others stay null, and Changes() relies on that when
  // it tests FPattern.
  if (FTool == TBatchTool::TagsFromNames || FTool == TBatchTool::NamesFromTags) {
    FPattern = new QLineEdit(FTool == TBatchTool::TagsFromNames ? QStringLiteral("%track% - %artist% - %title%")
                                                                 : QStringLiteral("%track% - %title%"),
                             this);
    FPattern->setObjectName(QStringLiteral("edPattern"));
    QStringList names;
    for (const TPatternField& field : PatternFields()) names << QLatin1String(field.Placeholder);
    FPattern->setToolTip(names.join(u' '));
    form->addRow(QStringLiteral("Pattern"), FPattern);
    // The placeholders also appear in a label under the field, not only in the tooltip.
    form->addRow(QString(), new QLabel(names.join(u' '), this));
    connect(FPattern, &QLineEdit::textChanged, this, &TFrmBatchTool::UpdatePreview);
  } else if (FTool == TBatchTool::NumberTracks) {
    FStart = new QSpinBox(this);
    // The start may be 0. It is passed to TrackNumbers together with the two check boxes.
    FStart->setRange(0, 9999);
    FStart->setValue(1);
    FTotal = new QCheckBox(QStringLiteral("With the total (3/12)"), this);
    FPerFolder = new QCheckBox(QStringLiteral("Start again in each folder"), this);
    form->addRow(QStringLiteral("Start at"), FStart);
    form->addRow(QString(), FTotal);
    form->addRow(QString(), FPerFolder);
    connect(FStart, &QSpinBox::valueChanged, this, &TFrmBatchTool::UpdatePreview);
    for (QCheckBox* box : {FTotal, FPerFolder}) connect(box, &QCheckBox::toggled, this, &TFrmBatchTool::UpdatePreview);
  } else {
    FCase = new QComboBox(this);
    FCase->addItems({QStringLiteral("Title Case"), QStringLiteral("lower case"), QStringLiteral("UPPER CASE"),
                     QStringLiteral("First letter")});
    form->addRow(QStringLiteral("Case"), FCase);
    connect(FCase, &QComboBox::currentIndexChanged, this, &TFrmBatchTool::UpdatePreview);
    auto* fields = new QHBoxLayout;
    for (int row : kCaseRows) {
      auto* box = new QCheckBox(QString::fromLatin1(TagRow(row).Caption), this);
      // Only the field of grid row 0 starts checked. The boxes are added in kCaseRows order, and
      // TagChanges uses that order to map a box back to its grid row.
      box->setChecked(row == 0);
      connect(box, &QCheckBox::toggled, this, &TFrmBatchTool::UpdatePreview);
      FCaseFields << box;
      fields->addWidget(box);
    }
    form->addRow(QStringLiteral("Fields"), fields);
  }
  FPreview = new QTableWidget(0, 3, this);
  FPreview->setObjectName(QStringLiteral("STGpreview"));
  FPreview->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Old"), QStringLiteral("New")});
  FPreview->horizontalHeader()->setStretchLastSection(true);
  FPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FPreview->verticalHeader()->hide();
  column->addWidget(FPreview, 1);
  auto* buttons = new QDialogButtonBox(this);
  // Apply runs the changes, shows the outcome and then closes with accept. Cancel only closes,
  // without writing anything.
  QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
  apply->setObjectName(QStringLiteral("btnApply"));
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  connect(apply, &QPushButton::clicked, this, [this] {
    ShowBatchOutcome(Apply());
    accept();
  });
  column->addWidget(buttons);
}

QList<TFrmBatchTool::TChange> TFrmBatchTool::TagChanges() const {
  QList<TChange> changes;
  QStringList numbers;
  // The numbers for all files are computed at once and indexed like FItems. value(i) gives an
  // empty string if the list is shorter.
  if (FTool == TBatchTool::NumberTracks) numbers = TrackNumbers(FFiles, {FStart->value(), FTotal->isChecked(), FPerFolder->isChecked()});
  for (int i = 0; i < FItems.size(); ++i) {
    const TTagItem& item = FItems.at(i);
    TChange change;
    // A file whose tag could not be read keeps its read error as the problem, whatever the tool.
    if (!item.ErrorMsg2.isEmpty()) {
      change.Problem = item.ErrorMsg2;
    } else if (FTool == TBatchTool::TagsFromNames) {
      // The pattern is matched only against the part of the file name it concerns. When nothing
      // matches, the file is left alone and the reason is given.
      const auto values = FieldsFromName(FPattern->text(), NamePartForPattern(FPattern->text(), item.Filename));
      if (!values) change.Problem = QStringLiteral("the name does not match the pattern");
      else change.Fields = *values;
    } else if (FTool == TBatchTool::NumberTracks) {
      change.Fields.append({&TTagItem::TrackNo, numbers.value(i)});
    } else {
      // The combo's index is taken directly as a case style, so the order of the combo's items
      // must match TCaseStyle.
      const auto style = TCaseStyle(FCase->currentIndex());
      for (int box = 0; box < FCaseFields.size(); ++box)
        if (FCaseFields.at(box)->isChecked()) {
          const TItemField field = TagRow(kCaseRows[box]).ItemField();
          change.Fields.append({field, ChangeCase(item.*field, style)});
        }
    }
    // Old is built from the field list even when there is a problem, so a file with a problem
    // shows an empty Old.
    change.Old = Shown(change.Fields, item, true);
    change.New = change.Problem.isEmpty() ? Shown(change.Fields, item, false) : change.Problem;
    changes << change;
  }
  return changes;
}

QList<TFrmBatchTool::TChange> TFrmBatchTool::RenameChanges() const {
  QList<TChange> changes;
  // UpdatePreview and Apply pair the i-th plan with FFiles[i], so the plans must come one per
  // item, in item order.
  for (const TRename& rename : PlanRenames(FPattern->text(), FItems)) {
    TChange change;
    change.Old = QFileInfo(rename.From).fileName();
    change.Problem = rename.Refusal;
    change.Target = rename.To;
    // New is the target path relative to the file's own folder: just the new name for a rename in
    // place, or a path with its subfolder for a move.
    change.New = rename.Refusal.isEmpty() ? QDir(QFileInfo(rename.From).absolutePath()).relativeFilePath(rename.To) : rename.Refusal;
    changes << change;
  }
  return changes;
}

QList<TFrmBatchTool::TChange> TFrmBatchTool::Changes() const {
  // An invalid pattern blocks every file with the same reason, before any tool-specific work.
  // FPattern is null for the tools that have no pattern.
  if (FPattern && !PatternProblem(FPattern->text()).isEmpty()) {
    QList<TChange> changes(FItems.size());
    for (TChange& change : changes) change.New = change.Problem = PatternProblem(FPattern->text());
    return changes;
  }
  return FTool == TBatchTool::NamesFromTags ? RenameChanges() : TagChanges();
}

void TFrmBatchTool::UpdatePreview() {
  // The whole table is rebuilt on each change, one row per file, in the order of FFiles.
  const QList<TChange> changes = Changes();
  FPreview->setRowCount(int(changes.size()));
  for (int row = 0; row < changes.size(); ++row) {
    const TChange& change = changes.at(row);
    FPreview->setItem(row, 0, new QTableWidgetItem(QFileInfo(FFiles.at(row)).fileName()));
    FPreview->setItem(row, 1, new QTableWidgetItem(change.Old));
    auto* result = new QTableWidgetItem(change.New);
    // The reason for a skipped file shows in dark red in the New column.
    if (!change.Problem.isEmpty()) result->setForeground(Qt::darkRed);
    FPreview->setItem(row, 2, result);
  }
  FPreview->resizeColumnsToContents();
}

TBatchOutcome TFrmBatchTool::Apply() {
  TBatchOutcome outcome;
  const QList<TChange> changes = Changes();
  // One undo operation covers the whole batch, named after whether names or tags change. Commit
  // runs only after every file has been tried.
  TUndoOperation operation(FTool == TBatchTool::NamesFromTags ? QStringLiteral("names") : QStringLiteral("tags"),
                           FailuresOfGroups(outcome));
  for (int i = 0; i < changes.size(); ++i) {
    const TChange& change = changes.at(i);
    const QString file = FFiles.at(i);
    if (!change.Problem.isEmpty()) {
      outcome.Failed.append({file, change.Problem});
      continue;
    }
    if (FTool == TBatchTool::NamesFromTags) {
      QString error;
      // A target equal to the current path needs no rename and counts as neither saved nor failed.
      if (change.Target == file) continue;
      if (RenameAudioFile(file, change.Target, error)) {
        // Keeps FFiles in step with the disk, so Files() reports the new name.
        FFiles[i] = change.Target;
        outcome.Saved << change.Target;
      } else {
        outcome.Failed.append({file, error});
      }
      continue;
    }
    if (change.Old == change.New) continue;  // nothing to write
    // Works on a copy of the tag as it was read, setting only this tool's fields before the
    // single-file save.
    TTagItem item = FItems.at(i);
    for (const auto& [field, value] : change.Fields) item.*field = value;
    const TEditOutcome saved = SaveEditedTag(item, TSaveOptions::From(KeepingOptions(FOptions), APPinformation.TempDir));
    if (saved.Ok) outcome.Saved << file;
    else outcome.Failed.append({file, saved.ErrorMsg1 + QStringLiteral(": ") + saved.ErrorMsg2});
  }
  operation.Commit();
  return outcome;
}
