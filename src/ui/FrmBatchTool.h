#pragma once

#include "GlobalRecords.h"
#include "TagItem.h"
#include "WindowParts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;
struct TBatchOutcome;

// The tools over several files, each with a live preview (file, old -> new) before anything is
// written: tags from file names, file names from tags, track numbers, case. Each file is
// written through the single file's save, each name through the one rename routine.
enum class TBatchTool { TagsFromNames, NamesFromTags, NumberTracks, ChangeCase };

class TFrmBatchTool : public TModalWindow {
  Q_OBJECT
public:
  TFrmBatchTool(TBatchTool tool, const TProgramOptions& options, QStringList files, QWidget* parent = nullptr);

  QTableWidget* Preview() const { return FPreview; }
  QLineEdit* Pattern() const { return FPattern; }
  // The files' names after the tool ran (renamed ones under their new names).
  const QStringList& Files() const { return FFiles; }
  // Applies the previewed changes and says how it went; for tests and the Apply button.
  TBatchOutcome Apply();

private:
  struct TChange;  // one file's previewed change
  void BuildControls();
  void UpdatePreview();
  QList<TChange> Changes() const;
  QList<TChange> TagChanges() const;
  QList<TChange> RenameChanges() const;

  TBatchTool FTool;
  const TProgramOptions& FOptions;
  QStringList FFiles;
  QList<TTagItem> FItems;
  QLineEdit* FPattern = nullptr;
  QSpinBox* FStart = nullptr;
  QCheckBox *FTotal = nullptr, *FPerFolder = nullptr;
  QComboBox* FCase = nullptr;
  QList<QCheckBox*> FCaseFields;
  QTableWidget* FPreview = nullptr;
};

// The tool's caption, for menus and the window title.
QString BatchToolCaption(TBatchTool tool);
// "12 saved, 1 failed" with each failure's reason, as a message.
void ShowBatchOutcome(const TBatchOutcome& outcome);
