#pragma once

#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <functional>
#include <optional>

// The editor's records, declared in TagEditing.h: only the units that use them compile it.
struct TagInfoRecord;
struct TRecordField;
struct TTagItem;

enum TEditorKind { ekText, ekMemo, ekSpin, ekCheck };

// One row of the tag grid: caption, editor, height and its field of the tag record.
struct TTagRow {
  const char* Caption;
  TEditorKind Editor;
  int Height;
  const TRecordField* Field;
  QString TTagItem::*ItemField() const;
  QString TagInfoRecord::*RecordField() const;
};
constexpr int kTagRows = 24;
constexpr int kReleasedRow = 6, kSubTitlesRow = 12, kDiscNoRow = 13, kTrackNoRow = 14, kBpmRow = 15, kCompilationRow = 21, kCommentRow = 22,
              kLyricsRow = 23;
const TTagRow& TagRow(int row);
inline const QString kDifferentValues = QStringLiteral("<different values>");

// The tempo editor: a spin box that also holds an empty value, which 0 stands for.
class TTempoEditor : public QSpinBox {
public:
  explicit TTempoEditor(QWidget* parent);

protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& input, int& pos) const override;
};

// The drop-down memo: a header "Edit <caption>" with "Save" and "Cancel", and the text.
class TMemoEditor : public QFrame {
  Q_OBJECT
public:
  TMemoEditor(const QString& caption, bool verticalOnly, QWidget* parent);
  QString Text() const;
  void SetText(const QString& text);
  bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
  void Saved();
  void Cancelled();

private:
  class QPlainTextEdit* FEdit;
  QString FLineBreak = QStringLiteral("\n");  // the text's own, given back by Text()
};

// The editors of the tag grid's value column. validate decides what an edited text becomes:
// the text to store, or nothing to keep the cell as it was.
class TTagGridDelegate : public QStyledItemDelegate {
public:
  using TValidate = std::function<std::optional<QString>(int row, const QString& text)>;
  TTagGridDelegate(TValidate validate, QObject* parent) : QStyledItemDelegate(parent), FValidate(std::move(validate)) {}
  void SetNoHorizontal(bool on) { FNoHorizontal = on; }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
  TValidate FValidate;
  bool FNoHorizontal = false;
};

// The tag grid: Enter and Tab go down the value column, Home and End to the first and last row.
class TTagGrid : public QTableWidget {
public:
  explicit TTagGrid(QWidget* parent);
  QString Value(int row) const;
  void SetValue(int row, const QString& text);
  bool CompilationChecked() const;
  void SetCompilationChecked(bool on);
  // The fields as the grid shows them (no cover file).
  TagInfoRecord Shown() const;
  // The caption column fitted to its texts; the value column takes the rest.
  void FitColumns(int spare);
  // A cell being edited keeps what was typed, as if the user had pressed Enter.
  void CommitOpenEditor();
  // Several files: an empty cell that shows "<different values>" in grey until a value is typed;
  // the compilation box is partly checked.
  void SetDifferent(int row);
  bool IsDifferent(int row) const;
  QList<QString TTagItem::*> DifferentFields() const;

protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void keyPressEvent(QKeyEvent* event) override;
};
