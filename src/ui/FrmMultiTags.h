#pragma once

#include "CoverPanel.h"
#include "FrmBatchTool.h"
#include "GlobalRecords.h"
#include "TagGrid.h"
#include "TagItem.h"
#include "WindowParts.h"

#include <QTemporaryDir>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;
struct TBatchOutcome;
struct TSaveOptions;

// The tag editor for several files at once: each field shows the value all files share or
// "<different values>"; a field the user edits is written to every file, the others stay per
// file as they were. Saves go one file at a time through the single file's save. Shown modally;
// it deletes itself when closed.
class TFrmMultiTags : public TModalWindow {
  Q_OBJECT
public:
  TFrmMultiTags(TProgramOptions& options, TGlobalOptions& global, QStringList files, QWidget* parent = nullptr);

  // For tests and the opener: the window's parts and state.
  TTagGrid* TagGrid() const { return STG; }
  TCoverPanel* CoverPanel() const { return paCover; }
  QLabel* FilesLabel() const { return laFiles; }
  QTableWidget* AudioGrid() const { return STGaudio; }
  QPushButton* SaveButton() const { return btnUpdate; }
  bool TagChanged() const;
  // Asked before each file is saved (its position from 0); true stops the save there. By default
  // the progress dialog's Cancel.
  using TStopRequest = std::function<bool(int index)>;
  void SetStopRequest(TStopRequest stop) { FStopRequest = std::move(stop); }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void FormShow() override;
  void BuildPanels(QWidget* paper);
  bool ReadFiles();
  void ShowFiles();
  std::optional<TSaveOptions> CoverForSaving(const TProgramOptions& options, TTagItem& cover);
  QList<TTagItem> SaveItems(const TTagItem& cover, const TSaveOptions& save) const;
  std::optional<TProgramOptions> LossesOfAllFiles();  // one question for all files
  bool SaveChanges();
  TBatchOutcome SaveAll(const QList<TTagItem>& items, const TSaveOptions& save);
  void RunTool(TBatchTool tool);

  TProgramOptions& FOptions;
  TGlobalOptions& FGlobal;
  QStringList FFiles;
  QList<TTagItem> FItems;  // each file as last read
  QTemporaryDir FCoverDir;  // where each file's cover is extracted, to compare them
  TStopRequest FStopRequest;

  QLabel* laFiles = nullptr;
  QTableWidget* STGaudio = nullptr;
  TTagGrid* STG = nullptr;
  TCoverPanel* paCover = nullptr;
  QPushButton* btnUpdate = nullptr;
};
