#pragma once

#include "FrmBatchTool.h"
#include "GlobalRecords.h"
#include <QMainWindow>
#include <functional>

class QComboBox;
class QFileSystemModel;
class TFolderListModel;
class QLabel;
class QListView;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QMenu;
class QTreeView;
class TSettingsKey;

// The main window: in browse mode a folder browser whose file list shows the audio files, from
// which the tag editor opens; in the catalogue's modes it only starts the work and ends with it.
class TFrmMain : public QMainWindow {
  Q_OBJECT
public:
  // The records are the data module's; the main window reads them at its creation.
  TFrmMain(TProgramOptions& options, TGlobalOptions& global, QWidget* parent = nullptr);
  // Where this run's browsing starts instead of the stored start folder, which stays as it is.
  void SetRunStartFolder(const QString& folder) { FRunStartFolder = folder; }
  // An audio file given to this run: its folder is browsed and the file opens in the editor,
  // with Previous and Next through the folder.
  // Audio files given on the command line: one opens in the editor, several in the multi-file
  // editor; the first one's folder is browsed behind it.
  void SetRunStartFiles(const QStringList& files);
  ~TFrmMain() override;

  // The file name patterns the list shows.
  static QStringList AudioFilePatterns();

  // For tests: the browser's parts.
  QTreeView* ShellTree() const { return FShellTree; }
  QTreeView* ShellDetails() const { return FDetails; }
  QComboBox* ShellCombo() const { return FShellCombo; }
  QLabel* PathLabel() const { return laPath; }
  QToolButton* ToolButton(const QString& name) const;
  QSplitter* Splitter() const { return PTSplitter1; }
  // The folder the list shows, and its entries in list order.
  QString ListFolder() const;
  QStringList ListEntries() const;
  // Selects an entry of the list by its full path.
  bool SelectInList(const QString& path);
  void ShowFolder(const QString& folder);

  // The opener of the tag editor; replaced by tests that look at what it was given.
  void SetEditorOpener(std::function<void()> opener) { FOpenEditor = std::move(opener); }
  // Several audio files at once: the multi-file editor on them.
  void SetMultiEditorOpener(std::function<void(const QStringList&)> opener) { FOpenMultiEditor = std::move(opener); }
  // Selects these files of the list (Ctrl-click's result), the first of them current.
  bool SelectFilesInList(const QStringList& paths);
  void SetGalleryOpener(std::function<void()> opener) { FOpenGallery = std::move(opener); }

  // The tag columns of the details view (TagColumnCaptions' order): shown or hidden, as the
  // header's context menu does it.
  void ShowTagColumn(int index, bool shown);
  bool TagColumnShown(int index) const;
  bool AnyTagColumnShown() const;
  QMenu* HeaderMenu() const { return FHeaderMenu; }
  TFolderListModel* ListModel() const { return FListModel; }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  TProgramOptions& FOptions;
  TGlobalOptions& FGlobal;
  void FormCreate();
  void FormShow();
  bool OpenCatalogue();
  void ShowCatalogueTrack();
  void BuildToolbar(QWidget* paper);
  void BuildBrowser(QWidget* paper);
  void MoveOldLogFile();
  void RootTree(const QString& folder);
  void ShellTreeChange();
  void ShellListClick();
  void ShellListDblClick();
  void btnGoUpClick();
  void SetView(int view);
  void btnShowTagClick();
  void OpenSelected(bool fromDoubleClick);
  void OpenAddress(const QString& address, const QString& failure);
  void timEarlyExitTimer();
  void timCheckUpdatesTimer();
  void StoreGeometry();
  QString SelectedPath() const;
  QStringList SelectedAudioFiles() const;
  void RunTool(TBatchTool tool);
  void FillCombo(const QString& folder);
  void BuildHeaderMenu();
  void RestoreTagColumns();
  void StoreTagColumns(TSettingsKey& program) const;
  void SortByHeader(int column);

  QWidget* FToolbar = nullptr;
  QComboBox* FShellCombo = nullptr;
  QLabel* laPath = nullptr;
  QSplitter* PTSplitter1 = nullptr;
  QTreeView* FShellTree = nullptr;
  QStackedWidget* FListStack = nullptr;
  QListView* FIcons = nullptr;
  QTreeView* FDetails = nullptr;
  QFileSystemModel* FTreeModel = nullptr;
  TFolderListModel* FListModel = nullptr;
  QString FTreeRoot;
  std::function<void()> FOpenEditor, FOpenGallery;
  std::function<void(const QStringList&)> FOpenMultiEditor;
  QMenu* FHeaderMenu = nullptr;
  Qt::SortOrder FTagOrder = Qt::AscendingOrder;
  bool FShown = false;
  bool FClosed = false;
  QString FRunStartFolder;
  QStringList FRunStartFiles;
};
