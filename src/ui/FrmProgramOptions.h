#pragma once

#include "GlobalRecords.h"
#include "WindowParts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The user's options: tag writing, cover, confirmations, start folder, log and update checks.
// "Save changes" takes them into memory and writes them when the window closes; the log switch
// acts at once. Shown modally; it deletes itself when closed.
class TFrmProgramOptions : public TModalWindow {
  Q_OBJECT
public:
  // Changes the records it is handed and writes them to the settings when it closes.
  TFrmProgramOptions(TProgramOptions& options, TGlobalOptions& global, QWidget* parent = nullptr);
  ~TFrmProgramOptions() override;

  // The folder chooser; tests answer it.
  using TChooseFolder = std::function<QString(QWidget* parent, const QString& caption, const QString& start)>;
  void SetFolderChooser(TChooseFolder chooser) { FChooseFolder = std::move(chooser); }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  TProgramOptions& FOptions;
  TGlobalOptions& FGlobal;
  QWidget* BuildOptionsPage();
  QWidget* BuildLogPage();
  QWidget* BuildUpdatePage();
  void FormShow() override;
  void btnUpdateClick();
  void SetStartFolder(const QString& folder);
  void cbLogmodeClick();
  void EnableLogButtons();
  void btnViewLogClick();
  void btnDeleteLogClick();

  QTabWidget* FPages = nullptr;
  QLabel* laStartFolder = nullptr;
  QCheckBox *cbRemoveTagBefore, *cbWriteUnicode, *cbResizeCover, *cbPreserveTags, *cbKeepModificationTime, *cbNoHorizontal, *cbConfirmUpdate,
      *cbConfirmLosses, *cbConvertID3,
      *cbExitOnUpdate, *cbLogmode, *cbDoCheck, *cbQuiet;
  QLineEdit *edCoverWidth, *edEveryDays, *edUndoOperations, *edUndoMegabytes;
  QComboBox* cobWriteFormat;
  QPushButton *btnViewLog, *btnDeleteLog, *btnCancel;
  TChooseFolder FChooseFolder;
};
