/*
 * A two-column table of tag fields, captions on the left and values on the right, driven by kRows,
 * which gives each row its caption, editor kind, height and field pointers. The delegate picks an
 * editor per kind: none for the check box row, TTempoEditor for the tempo, the standard line edit
 * for text, or a TMemoEditor frame that drops over the grid. Every value passes FValidate before
 * it is stored. A value cell can be marked as standing for several differing values; it is then
 * painted as a grey italic placeholder until a value is typed. Shown and DifferentFields read the
 * grid back. Arrow keys, Home, End and Enter move only within the value column.
 */
#include "TagGrid.h"

#include "TagEditing.h"
#include "TagItem.h"

#include <QApplication>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Stored on value cells by SetValue and SetDifferent, and read by IsDifferent and initStyleOption.
constexpr int kDifferentRole = Qt::UserRole + 1;  // the cell stands for several differing values
// Each entry holds the caption, the editor kind, the row height in pixels and a pointer pair from
// RecordField; ItemField and RecordField read the pair back.
#define TW_ROW(caption, field, editor, height) {caption, editor, height, &RecordField(&TagInfoRecord::field)}
// The array order is the row order. kSubTitlesRow, kLyricsRow and kCompilationRow are compared
// with row indices of this table, so they must stay in step with it.
constexpr TTagRow kRows[kTagRows] = {
    TW_ROW("Track Title", TrackTitle, ekText, 19),
    TW_ROW("Track Artist", TrackArtist, ekText, 19),
    TW_ROW("Album Title", AlbumTitle, ekText, 19),
    TW_ROW("Album Artist", AlbumArtist, ekText, 19),
    TW_ROW("Album Label", AlbumLabel, ekText, 19),
    TW_ROW("Genre", Genre, ekText, 19),
    TW_ROW("Release Year", Released, ekText, 19),
    TW_ROW("Composer", Composer, ekText, 19),
    TW_ROW("Lyricist", Lyricist, ekText, 19),
    TW_ROW("Conductor", Conductor, ekText, 19),
    TW_ROW("Orchestra", Orchestra, ekText, 19),
    TW_ROW("Original Artist", OriginalArtist, ekText, 19),
    TW_ROW("Subtitles", SubTitles, ekMemo, 50),
    TW_ROW("Disc#", DiscNo, ekText, 19),
    TW_ROW("Track#", TrackNo, ekText, 19),
    TW_ROW("BeatsPerMinute", BPM, ekSpin, 19),
    TW_ROW("AlbumSort", AlbumSort, ekText, 19),
    TW_ROW("ArtistSort", ArtistSort, ekText, 19),
    TW_ROW("TitleSort", TitleSort, ekText, 19),
    TW_ROW("AlbumArtistSort", AlbumArtistSort, ekText, 19),
    TW_ROW("ComposerSort", ComposerSort, ekText, 19),
    TW_ROW("Compilation", Compilation, ekCheck, 19),
    TW_ROW("Comments", Comment, ekMemo, 70),
    TW_ROW("Lyrics", Lyrics, ekMemo, 90),
};
#undef TW_ROW

// Height in pixels of the memo drop-down that updateEditorGeometry places.
constexpr int kMemoHeight = 160;
}  // namespace

// Not range-checked: row must be between 0 and kTagRows - 1.
const TTagRow& TagRow(int row) { return kRows[row]; }
QString TTagItem::*TTagRow::ItemField() const { return Field->Item; }
QString TagInfoRecord::*TTagRow::RecordField() const { return Field->Record; }

// --- tempo ---

TTempoEditor::TTempoEditor(QWidget* parent) : QSpinBox(parent) {
  setRange(-999999, 999999);  // no limits of its own: the grid's validation says what is allowed
  setSingleStep(1);
  setFrame(false);
}

// Zero is shown as an empty box, so an empty tempo and 0 look the same.
QString TTempoEditor::textFromValue(int value) const { return value == 0 ? QString() : QString::number(value); }

// Text that is not a number gives 0, the value that is shown empty.
int TTempoEditor::valueFromText(const QString& text) const { return text.trimmed().toInt(); }

QValidator::State TTempoEditor::validate(QString& input, int& pos) const {
  // Blank input is accepted so the tempo can be cleared; QSpinBox alone would refuse it.
  if (input.trimmed().isEmpty()) return QValidator::Acceptable;
  return QSpinBox::validate(input, pos);
}

// --- memo ---

TMemoEditor::TMemoEditor(const QString& caption, bool verticalOnly, QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(4, 2, 2, 2);
  header->addWidget(new QLabel(QStringLiteral("Edit ") + caption, this), 1);
  for (const char* text : {"Save", "Cancel"}) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(text));
    // NoFocus keeps the keyboard focus in the text while a button is clicked.
    button->setFixedSize(40, 16);
    button->setFocusPolicy(Qt::NoFocus);
    header->addWidget(button);
    // The first letter picks the signal: Saved for "Save", Cancelled for "Cancel".
    connect(button, &QPushButton::clicked, this, text[0] == 'S' ? &TMemoEditor::Saved : &TMemoEditor::Cancelled);
  }
  FEdit = new QPlainTextEdit(this);
  FEdit->setFrameShape(QFrame::NoFrame);
  // When verticalOnly is set, lines wrap at the editor's width with no horizontal scroll bar.
  // Otherwise lines do not wrap.
  if (verticalOnly) {
    FEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    FEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  FEdit->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addLayout(header);
  layout->addWidget(FEdit, 1);
  // Focus given to the frame goes to the text edit.
  setFocusProxy(FEdit);
}

// Paired with SetText: the line-break style recorded there goes back with the edited text.
QString TMemoEditor::Text() const { return StoredText({FEdit->toPlainText(), FLineBreak}); }

void TMemoEditor::SetText(const QString& text) {
  const TMemoText memo = MemoText(text);
  FLineBreak = memo.LineBreak;
  FEdit->setPlainText(memo.Edited);
}

bool TMemoEditor::eventFilter(QObject* watched, QEvent* event) {
  // Escape cancels the memo and is consumed, so the text edit never sees it.
  if (watched == FEdit && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    Q_EMIT Cancelled();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

// --- delegate ---

QWidget* TTagGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  // Only the value column gets an editor; captions cannot be edited.
  if (index.column() != 1) return nullptr;
  const int row = index.row();
  switch (kRows[row].Editor) {
    // The check box row is changed by its check state alone.
    case ekCheck: return nullptr;
    case ekSpin: return new TTempoEditor(parent);
    case ekText: return QStyledItemDelegate::createEditor(parent, option, index);
    case ekMemo: break;
  }
  const QString caption = index.siblingAtColumn(0).data().toString();
  // Subtitles always wrap-free with horizontal scrolling; the other memo rows wrap only when
  // FNoHorizontal is set.
  auto* memo = new TMemoEditor(caption, row != kSubTitlesRow && FNoHorizontal, parent);
  // createEditor is const, but the lambdas have to emit the delegate's signals and be connected to
  // it.
  auto* self = const_cast<TTagGridDelegate*>(this);
  connect(memo, &TMemoEditor::Saved, self, [self, memo] {
    // commitData comes first, so setModelData stores the text before the editor is closed.
    Q_EMIT self->commitData(memo);
    Q_EMIT self->closeEditor(memo, QAbstractItemDelegate::NoHint);
  });
  connect(memo, &TMemoEditor::Cancelled, self,
          [self, memo] { Q_EMIT self->closeEditor(memo, QAbstractItemDelegate::RevertModelCache); });
  return memo;
}

void TTagGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = index.data(Qt::EditRole).toString();
  if (auto* memo = qobject_cast<TMemoEditor*>(editor))
    memo->SetText(text);
  else if (auto* tempo = dynamic_cast<TTempoEditor*>(editor))
    tempo->setValue(text.toInt());
  else
    QStyledItemDelegate::setEditorData(editor, index);
}

void TTagGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  // Stays empty for any editor kind not listed here.
  QString text;
  if (auto* memo = qobject_cast<TMemoEditor*>(editor))
    text = memo->Text();
  else if (auto* tempo = dynamic_cast<TTempoEditor*>(editor))
    text = tempo->cleanText().trimmed();
  else if (auto* line = qobject_cast<QLineEdit*>(editor))
    text = line->text();
  // Unchanged text is not validated and not stored.
  if (text == index.data(Qt::EditRole).toString()) return;
  // FValidate may return a changed text to store, or nothing to refuse the edit; a refused edit
  // leaves the cell as it was.
  if (const std::optional<QString> accepted = FValidate(index.row(), text))
    model->setData(index, *accepted, Qt::EditRole);
}

void TTagGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // The placeholder is shown only for a cell that is marked and still empty. The Compilation row
  // is excluded because its partial check already shows the mark.
  if (!index.data(kDifferentRole).toBool() || !option->text.isEmpty() || index.row() == kCompilationRow) return;
  option->text = kDifferentValues;
  option->font.setItalic(true);
  option->palette.setColor(QPalette::Text, Qt::gray);
  // The grey colour is kept when the row is selected.
  option->palette.setColor(QPalette::HighlightedText, Qt::gray);
}

void TTagGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  // Editors other than the memo take the usual cell geometry.
  if (!qobject_cast<TMemoEditor*>(editor)) return QStyledItemDelegate::updateEditorGeometry(editor, option, index);
  // The drop-down opens below its cell when there is room, else above; lyrics always open upwards.
  const QWidget* viewport = editor->parentWidget();
  // For a cell spanning y 100 to 118 in a viewport 250 high, the box would run from 119 to 278.
  // That does not fit, so it is moved to end at 99, which puts its top at -60, and the next line
  // moves it to 0.
  QRect box(option.rect.left(), option.rect.bottom() + 1, option.rect.width(), kMemoHeight);
  if (index.row() == kLyricsRow || box.bottom() > viewport->height()) box.moveBottom(option.rect.top() - 1);
  // Kept inside the top edge, even when that makes it overlap its own cell.
  if (box.top() < 0) box.moveTop(0);
  editor->setGeometry(box);
}

// --- grid ---

TTagGrid::TTagGrid(QWidget* parent) : QTableWidget(kTagRows, 2, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setWordWrap(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont bold = font();
  bold.setBold(true);
  for (int row = 0; row < kTagRows; ++row) {
    auto* caption = new QTableWidgetItem(QString::fromLatin1(kRows[row].Caption));
    caption->setFlags(Qt::ItemIsEnabled);
    caption->setFont(bold);
    setItem(row, 0, caption);
    auto* value = new QTableWidgetItem;
    if (kRows[row].Editor == ekCheck) {
      // Without ItemIsEditable the delegate never opens an editor for this cell; a click only
      // toggles the check.
      value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      value->setCheckState(Qt::Unchecked);
    }
    setItem(row, 1, value);
    verticalHeader()->resizeSection(row, kRows[row].Height);
  }
  // Fixed so the user cannot resize the rows away from the heights in kRows.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// item() is never null for the value column, since the constructor fills every row.
QString TTagGrid::Value(int row) const { return item(row, 1)->text(); }
void TTagGrid::SetValue(int row, const QString& text) {
  // Any value set here ends the different marker.
  item(row, 1)->setData(kDifferentRole, false);
  item(row, 1)->setText(text);
}

void TTagGrid::SetDifferent(int row) {
  SetValue(row, QString());
  item(row, 1)->setData(kDifferentRole, true);
  // The Compilation row shows the marker as a partial check instead of text.
  if (row == kCompilationRow) item(row, 1)->setCheckState(Qt::PartiallyChecked);
}

// A typed value ends the marker; an edit that leaves the cell empty does not, so that opening and
// closing a cell never writes an empty value into every file.
bool TTagGrid::IsDifferent(int row) const {
  // Without ItemIsUserTristate, a click turns the partial check into Checked, which ends the
  // marker.
  if (row == kCompilationRow) return item(row, 1)->checkState() == Qt::PartiallyChecked;
  return item(row, 1)->data(kDifferentRole).toBool() && Value(row).isEmpty();
}
bool TTagGrid::CompilationChecked() const { return item(kCompilationRow, 1)->checkState() == Qt::Checked; }
void TTagGrid::SetCompilationChecked(bool on) {
  item(kCompilationRow, 1)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Each row's text goes into its record field, and Compilation becomes "1" or empty. A row marked
// different gives empty text here; DifferentFields says which rows those are.
TagInfoRecord TTagGrid::Shown() const {
  TagInfoRecord record;
  for (int row = 0; row < kTagRows; ++row)
    if (row != kCompilationRow) record.*kRows[row].RecordField() = Value(row);
  record.Compilation = CompilationChecked() ? QStringLiteral("1") : QString();
  return record;
}

// Collects the item-field pointers of the rows still marked different, in row order.
QList<QString TTagItem::*> TTagGrid::DifferentFields() const {
  QList<QString TTagItem::*> fields;
  for (int row = 0; row < kTagRows; ++row)
    if (IsDifferent(row)) fields << kRows[row].ItemField();
  return fields;
}

// The value column gets what the caption column and spare leave, and at least 40 pixels.
void TTagGrid::FitColumns(int spare) {
  resizeColumnToContents(0);
  // The viewport already leaves out a shown scroll bar.
  setColumnWidth(1, std::max(40, viewport()->width() - columnWidth(0) - spare));
}

void TTagGrid::CommitOpenEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  // Editors are children of the viewport, so the walk goes up from the focus widget to the
  // viewport's direct child. A focus outside the grid ends the walk at null.
  QWidget* editor = QApplication::focusWidget();
  while (editor && editor->parentWidget() != viewport()) editor = editor->parentWidget();
  if (!editor) return;
  // The value is committed before closing, so it is in the model before a caller reads Shown.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QModelIndex TTagGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // Without a current cell, row 0 is the starting point.
  const int row = currentIndex().isValid() ? currentIndex().row() : 0;
  switch (action) {
    case MoveNext:
    // Clamped at the last row, so MoveDown from the last row stays there. Every case lands in
    // column 1.
    case MoveDown: return model()->index(std::min(row + 1, kTagRows - 1), 1);
    case MovePrevious:
    case MoveUp: return model()->index(std::max(row - 1, 0), 1);
    case MoveHome: return model()->index(0, 1);
    case MoveEnd: return model()->index(kTagRows - 1, 1);
    default: return QTableWidget::moveCursor(action, modifiers);
  }
}

void TTagGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Enter in a one-line editor stores the value (the delegate's SubmitModelCache) and goes on to
  // the next row.
  QTableWidget::closeEditor(editor, hint);
  // Only an end with SubmitModelCache moves on. Cancel and the memo's Save, which closes with
  // NoHint, stay on the row.
  if (hint == QAbstractItemDelegate::SubmitModelCache) setCurrentIndex(moveCursor(MoveDown, Qt::NoModifier));
}

void TTagGrid::keyPressEvent(QKeyEvent* event) {
  // Enter while not editing moves down a row instead of the view's default handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
    setCurrentIndex(moveCursor(MoveDown, event->modifiers()));
    return;
  }
  QTableWidget::keyPressEvent(event);
}
