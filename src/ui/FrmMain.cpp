/*
 * The main window: a toolbar, a path combo and label, a folder tree, and a file list whose icon,
 * list and details views share one selection. The constructor builds the widgets, then FormCreate
 * reads the settings and, in the catalogue's modes, opens the catalogue, leaving EarlyExit set if
 * it stops early. The first show runs FormShow once: an early exit shows its message and closes,
 * track and album modes open the editor or the gallery and then close, and browse mode restores
 * the sizes and roots the tree. After editors and tools that may write files, the tag columns are
 * read again.
 */
#include "FrmMain.h"

#include "Configuration.h"
#include "CatalogueQueries.h"
#include "GlobalRecords.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "RunMode.h"
#include "Settings.h"
#include "UpdateCheck.h"
#include "FolderListModel.h"
#include "FrmAbout.h"
#include "FrmProgramOptions.h"
#include "FrmShowTagImages.h"
#include "FrmBatchTool.h"
#include "FrmMultiTags.h"
#include "FrmShowTags.h"
#include "PathUtilities.h"
#include "ShellOperations.h"
#include "TagService.h"
#include "UndoCommand.h"
#include "WallPaper.h"
#include "WindowParts.h"

#include <QAbstractFileIconProvider>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

namespace {
// View ids for SetView. The icon and list views share one QListView, and the details view is the
// tree view.
enum { ViewIcons, ViewList, ViewDetails };

void Log(const char* method, const QString& text) {
  WriteToLog(QStringLiteral("frmMain.") + QLatin1String(method), text);
}

// Normalises a path with cleanPath, so "a/b/../c/" becomes "a/c", and an empty result becomes "/".
// The tree root, the combo's data and the list folder all pass through it, so they compare equal.
QString Folder(QString path) {
  path = QDir::cleanPath(path);
  return path.isEmpty() ? QStringLiteral("/") : path;
}
}  // namespace

// Passed to the folder list model, so that besides subfolders the list shows only files of these
// types.
QStringList TFrmMain::AudioFilePatterns() {
  return QStringLiteral("*.mp3;*.wma;*.ape;*.flac;*.wav;*.ogg;*.mpc;*.mp+;*.aac;*.mp4;*.m4a;*.tta;*.wv")
      .split(u';');
}

TFrmMain::TFrmMain(TProgramOptions& options, TGlobalOptions& global, QWidget* parent)
    : QMainWindow(parent), FOptions(options), FGlobal(global) {
  setObjectName(QStringLiteral("frmMain"));
  setMinimumSize(700, 400);
  resize(966, 619);
  auto* paper = new TWallPaper(this);
  paper->SetAdvImage(WindowBackground("main"));
  setCentralWidget(paper);
  auto* layout = new QVBoxLayout(paper);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(2);
  BuildToolbar(paper);
  BuildBrowser(paper);
  // Undo reverts the newest recorded operation. The tag columns are read again only if something
  // was undone and a tag column is shown.
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, [this] {
    if (!UndoNewestOperation(Dialogs()).isEmpty() && AnyTagColumnShown()) FListModel->SetTagReading(true);
  });
  // The editor, the multi-file editor and the gallery open through these members. Each creates a
  // new window parented to this one and runs it modally.
  FOpenEditor = [this] { (new TFrmShowTags(FOptions, FGlobal, this))->exec(); };
  FOpenMultiEditor = [this](const QStringList& files) { (new TFrmMultiTags(FOptions, FGlobal, files, this))->exec(); };
  FOpenGallery = [this] { (new TFrmShowTagImages(FOptions, FGlobal, this))->exec(); };
  // FormCreate runs last because SetView looks up toolbar buttons by name, so they must already
  // exist.
  FormCreate();
}

TFrmMain::~TFrmMain() {
  // Empties the temporary folder without prompts, and any error is ignored.
  QString ignored;
  if (!APPinformation.TempDir.isEmpty())
    ShellDeleteFolderContent(APPinformation.TempDir, kSilentFileOperation, ignored);
}

void TFrmMain::BuildToolbar(QWidget* paper) {
  FToolbar = new QWidget(paper);
  auto* row = new QHBoxLayout(FToolbar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  // Each button with the separator that may follow it.
  auto add = [&](const char* name, QStyle::StandardPixmap icon, const char* hint, bool separatorAfter) {
    QToolButton* tool = AddToolButton(row, name, icon, hint, 30);
    if (separatorAfter) AddToolSeparator(row);
    return tool;
  };
  connect(add("btnGoUp", QStyle::SP_FileDialogToParent, "Go up one level", true), &QToolButton::clicked, this,
          &TFrmMain::btnGoUpClick);
  connect(add("btnViewIcons", QStyle::SP_FileDialogContentsView, "View icons", false), &QToolButton::clicked, this,
          [this] { SetView(ViewIcons); });
  connect(add("btnViewList", QStyle::SP_FileDialogListView, "View list", false), &QToolButton::clicked, this,
          [this] { SetView(ViewList); });
  connect(add("btnViewDetail", QStyle::SP_FileDialogDetailedView, "View details", true), &QToolButton::clicked, this,
          [this] { SetView(ViewDetails); });
  connect(add("btnShowTag", QStyle::SP_FileDialogInfoView, "Show audio & tag information", false), &QToolButton::clicked,
          this, &TFrmMain::btnShowTagClick);
  // This button opens its menu on press. Each action runs RunTool with its tool on the selected
  // files.
  QToolButton* tools = add("btnTools", QStyle::SP_FileDialogDetailedView, "Tools for the selected files", true);
  tools->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(tools);
  for (TBatchTool tool : {TBatchTool::TagsFromNames, TBatchTool::NamesFromTags, TBatchTool::NumberTracks, TBatchTool::ChangeCase})
    menu->addAction(BatchToolCaption(tool), this, [this, tool] { RunTool(tool); });
  tools->setMenu(menu);
  connect(add("btnDefinitions", QStyle::SP_FileLinkIcon, "View the Tag definitions.", true), &QToolButton::clicked, this,
          [this] {
            const QString address = TagDefinitionsAddress();
            OpenAddress(address, QStringLiteral("Error opening \"%1\".").arg(address));
          });
  connect(add("btnOptions", QStyle::SP_ComputerIcon, "Set program options", true), &QToolButton::clicked, this,
          [this] { (new TFrmProgramOptions(FOptions, FGlobal, this))->exec(); });
  connect(add("btnHelp", QStyle::SP_DialogHelpButton, "Get help from Corvid's web-site.", true), &QToolButton::clicked,
          this, [this] { OpenAddress(APPinformation.WebName, QStringLiteral("Error opening browser.")); });
  connect(add("btnAbout", QStyle::SP_MessageBoxInformation, "View various information about the program.", true),
          &QToolButton::clicked, this, [this] { (new TFrmAbout(FGlobal, this))->exec(); });
  connect(add("btnClose", QStyle::SP_DialogCloseButton, "Close the program.", false), &QToolButton::clicked, this,
          &QWidget::close);
  row->addStretch(1);
  FToolbar->setFixedHeight(34);
  paper->layout()->addWidget(FToolbar);
}

void TFrmMain::BuildBrowser(QWidget* paper) {
  auto* strip = new QWidget(paper);
  strip->setFixedHeight(40);
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(0, 0, 0, 0);
  FShellCombo = new QComboBox(strip);
  FShellCombo->setObjectName(QStringLiteral("ShellCombo"));
  FShellCombo->setEditable(true);
  FShellCombo->setFixedWidth(300);
  FShellCombo->setInsertPolicy(QComboBox::NoInsert);
  laPath = new QLabel(strip);
  laPath->setObjectName(QStringLiteral("laPath"));
  stripRow->addWidget(FShellCombo);
  stripRow->addWidget(laPath, 1);
  paper->layout()->addWidget(strip);
  // Choosing a combo entry roots the tree at the path stored with it. Typing a path and pressing
  // Enter does the same, but only if the path is an existing folder.
  connect(FShellCombo, &QComboBox::activated, this, [this](int index) { RootTree(FShellCombo->itemData(index).toString()); });
  connect(FShellCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    const QString typed = FShellCombo->currentText();
    if (QFileInfo(typed).isDir()) RootTree(typed);
  });

  FTreeModel = new QFileSystemModel(this);
  // Shows folders and drives only, without the . and .. entries. Below, the tree hides every
  // column but the name.
  FTreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FListModel = new TFolderListModel(AudioFilePatterns(), this);

  PTSplitter1 = new QSplitter(paper);
  PTSplitter1->setObjectName(QStringLiteral("PTSplitter1"));
  FShellTree = new QTreeView(PTSplitter1);
  FShellTree->setObjectName(QStringLiteral("ShellTree"));
  FShellTree->setModel(FTreeModel);
  for (int column = 1; column < FTreeModel->columnCount(); ++column) FShellTree->hideColumn(column);
  FShellTree->header()->hide();
  FShellTree->setExpandsOnDoubleClick(true);
  // Selection, not the current index: focus alone makes the first folder current.
  connect(FShellTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFrmMain::ShellTreeChange);
  // Clicking a folder that is already selected sends no selectionChanged, so clicks are handled
  // too.
  connect(FShellTree, &QTreeView::clicked, this, &TFrmMain::ShellTreeChange);

  FListStack = new QStackedWidget(PTSplitter1);
  FIcons = new QListView(FListStack);
  FIcons->setObjectName(QStringLiteral("ShellList"));
  FIcons->setModel(FListModel);
  FIcons->setResizeMode(QListView::Adjust);
  FIcons->setWordWrap(true);
  FDetails = new QTreeView(FListStack);
  FDetails->setObjectName(QStringLiteral("ShellListDetails"));
  FDetails->setModel(FListModel);
  FDetails->setRootIsDecorated(false);
  FDetails->setItemsExpandable(false);
  FListStack->addWidget(FIcons);
  FListStack->addWidget(FDetails);
  FIcons->setSelectionModel(FDetails->selectionModel());  // one selection for every view
  // Both views get the same selection and item handling, so switching views keeps what was
  // selected.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FIcons), static_cast<QAbstractItemView*>(FDetails)}) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);  // Ctrl/Shift-click, Shift+arrows, Ctrl+A
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(view, &QAbstractItemView::clicked, this, &TFrmMain::ShellListClick);
    // A double click or Enter, as the platform activates items.
    connect(view, &QAbstractItemView::activated, this, &TFrmMain::ShellListDblClick);
  }
  // Extra width goes to the list, not the tree.
  PTSplitter1->setStretchFactor(1, 1);
  static_cast<QVBoxLayout*>(paper->layout())->addWidget(PTSplitter1, 1);
  BuildHeaderMenu();
}

// Finds a toolbar button by its object name, or null if no button has that name.
QToolButton* TFrmMain::ToolButton(const QString& name) const { return findChild<QToolButton*>(name); }

void TFrmMain::FormCreate() {
  // EarlyExit stays true if a step below returns early. FormShow and StoreGeometry read it to skip
  // normal startup and saving of the geometry.
  EarlyExit = true;
  // The catalogue's modes go straight to the editor or the gallery: an empty browser never shows.
  setAttribute(Qt::WA_DontShowOnScreen, RunMode > BrowseMode);
  TSettingsKey& program = ProgramRegistry();
  LogMode = Read(program, Setting::LogMode);
  WriteToLog(APPinformation.Name, QStringLiteral("---------- Program started ----------"));
  DeleteObsoleteWindowValues(program);
  ReadOptions();
  MoveOldLogFile();
  // In track and album mode, a catalogue that cannot be opened stops the setup here and leaves
  // EarlyExit set.
  if (RunMode > BrowseMode && !OpenCatalogue()) return;
  APPinformation.AGversion = EngineVersionText();
  TagLibraryAvailable = true;
  TrackList.clear();
  setWindowTitle(APPinformation.Name + QStringLiteral(" (") + APPinformation.Version + QStringLiteral(")"));
  // Starts in the details view, which also sets which view buttons are enabled.
  SetView(ViewDetails);
  // The stored geometry applies before the window is first shown, so the system keeps it. The
  // catalogue's modes keep the window as designed, and store that at their end.
  if (RunMode == BrowseMode) {
    move(FGlobal.MainLeft, FGlobal.MainTop);
    // A stored size below the minimum is raised to it, so a stored 500 by 300 becomes 700 by 400.
    resize(std::max(FGlobal.MainWidth, minimumWidth()), std::max(FGlobal.MainHeight, minimumHeight()));
  }
  EarlyExit = false;
  Log("FormCreate", QStringLiteral("Created"));
}

// Track and album mode: the catalogue program's server, and the catalogue it has open.
bool TFrmMain::OpenCatalogue() {
  const QString cannotContinue = APPinformation.Name + QStringLiteral(" cannot continue!");
  try {
    if (!ConnectToDataServer(2)) return false;
  } catch (const TCatalogueError& e) {  // the server went away while it was being asked
    return EarlyExitFailure(QStringLiteral("TDM.ConnectToDataServer"), QStringLiteral("Error: ") + e.Message(), cannotContinue);
  }
  // Even with the server connected, the catalogue program may have no database open, and that also
  // stops the setup.
  if (CATinformation.DBname.isEmpty()) {
    EarlyExitText1 = QStringLiteral("No database open in DADuzud.");
    EarlyExitText2 = cannotContinue;
    return false;
  }
  if (!OpenDatabase(CATinformation.DBname)) {
    EarlyExitText1 = QStringLiteral("Could not open database \"") + CATinformation.DBname + QStringLiteral("\".");
    EarlyExitText2 = cannotContinue;
    return false;
  }
  return true;
}

void TFrmMain::SetRunStartFiles(const QStringList& files) {
  FRunStartFiles = files;
  // Files given at start pick the folder of the first file. FormShow opens the list there and then
  // selects the file.
  if (!files.isEmpty()) FRunStartFolder = QFileInfo(files.first()).absolutePath();
}

// Old versions kept the log beside the program.
void TFrmMain::MoveOldLogFile() {
  const QString old = APPinformation.Dir + QStringLiteral("Corvidlogfile.txt");
  // Nothing is done when there is no old log or the program folder is the data folder. The old
  // file is deleted only when the copy reported no error.
  if (!FileExists(old) || QDir(APPinformation.Dir) == QDir(APPinformation.Data)) return;
  QString error;
  ShellCopyFile(old, APPinformation.Data, kSilentFileOperation, error);
  if (error.isEmpty()) ShellDeleteFile(old, kSilentFileOperation, error);
}

void TFrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // FShown is set on the first show only, so FormShow runs once however often the window is shown
  // again.
  if (std::exchange(FShown, true)) return;
  FormShow();
}

void TFrmMain::FormShow() {
  Log("FormShow", QStringLiteral("Enter"));
  if (EarlyExit) {
    // The message is shown from a 100 ms timer, not from inside showEvent, and that handler then
    // closes the window.
    QTimer::singleShot(100, this, &TFrmMain::timEarlyExitTimer);
    return;
  }
  // The update check is due once today reaches the stored next-check day. floor drops the
  // fraction, so a NextCheck of 45000.7 is due from day 45000.
  if (FOptions.CheckUpdates && TodayInDays() >= std::floor(FOptions.NextCheck))
    QTimer::singleShot(1000, this, &TFrmMain::timCheckUpdatesTimer);
  Log("FormShow", QStringLiteral("RunMode=%1").arg(RunMode));
  if (RunMode == TrackMode) return ShowCatalogueTrack();
  if (RunMode == AlbumMode) {
    // A zero timer runs the gallery after showEvent returns, and the program closes when the
    // gallery ends.
    QTimer::singleShot(0, this, [this] {
      FOpenGallery();
      close();
    });
    return;
  }
  if (FOptions.StartFolder.isEmpty()) FOptions.StartFolder = GetDocumentsFolder(false);
  // Stored widths cover only the four fixed columns. RestoreTagColumns handles the tag columns.
  const int widths[4] = {FOptions.WidthCol0, FOptions.WidthCol1, FOptions.WidthCol2,
                         FOptions.WidthCol3};
  for (int column = 0; column < 4; ++column) FDetails->setColumnWidth(column, widths[column]);
  // The tree gets the stored splitter position and the list gets the rest of the width, never less
  // than 100 pixels.
  PTSplitter1->setSizes({FOptions.SplitPos, std::max(100, width() - FOptions.SplitPos)});
  RestoreTagColumns();
  // A folder taken from files given at start wins over the stored start folder.
  RootTree(FRunStartFolder.isEmpty() ? FOptions.StartFolder : FRunStartFolder);
  FShellTree->setFocus();
  // A single file opens in the editor only once it is found in the list. If RowOf does not find
  // it, nothing opens.
  if (FRunStartFiles.size() == 1)
    QTimer::singleShot(0, this, [this] {
      if (SelectInList(FRunStartFiles.first())) OpenSelected(false);
    });
  else if (FRunStartFiles.size() > 1)  // from any folders, as a file manager's "Open with" gives them
    QTimer::singleShot(0, this, [this] { FOpenMultiEditor(FRunStartFiles); });
}

// The track's file opens in the editor, and the program ends with it.
void TFrmMain::ShowCatalogueTrack() {
  // The track's file path is built from the catalogue's audio folder and the track id.
  CallBackInformation.AudioFilename = GetAudioFilePath(*CatalogueDatabase(), CATinformation.AudioFolder, TrackID);
  if (!FileExists(CallBackInformation.AudioFilename)) {
    EarlyExitText1 = QStringLiteral("Track #%1 not found!").arg(TrackID);
    EarlyExitText2.clear();
    QTimer::singleShot(100, this, &TFrmMain::timEarlyExitTimer);
    return;
  }
  QTimer::singleShot(0, this, [this] {
    FOpenEditor();
    close();
  });
}

void TFrmMain::timEarlyExitTimer() {
  Dialogs().ShowSMD(3, QStringLiteral("Exit Program"), QString(), EarlyExitText1, EarlyExitText2);
  close();
}

void TFrmMain::timCheckUpdatesTimer() {
  CheckForUpdates();
  // The next check day is today plus the interval. It is written to the settings right away, not
  // only when the window closes.
  FOptions.NextCheck = TodayInDays() + FOptions.CheckDays;
  ProgramRegistry().WriteDate(QString(), QLatin1String(Setting::NextCheck.name), FOptions.NextCheck);
}

// Lists the folder and each of its parents, root first, then the home and documents folders if
// they are not already there. For example, /home/a/Music gives /, /home, /home/a, /home/a/Music.
// Each entry keeps its path as item data, which the activated handler and findData use.
void TFrmMain::FillCombo(const QString& folder) {
  FShellCombo->clear();
  QStringList chain;
  for (QDir dir(folder);; ) {
    chain.prepend(dir.absolutePath());
    // Stops at the root, or when cdUp fails.
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  for (const QString& extra : {QDir::homePath(), GetDocumentsFolder(false)})
    if (!extra.isEmpty() && !chain.contains(Folder(extra))) chain << Folder(extra);
  for (const QString& path : chain) FShellCombo->addItem(FTreeModel->iconProvider()->icon(QFileInfo(path)), path, path);
  // Selects the folder's own entry. findData returns -1 when it is missing, which leaves the combo
  // with no current item.
  FShellCombo->setCurrentIndex(FShellCombo->findData(Folder(folder)));
}

// The tree shows what lies below folder; the list shows folder itself until a subfolder is chosen.
void TFrmMain::RootTree(const QString& folder) {
  FTreeRoot = Folder(folder);
  FTreeModel->setRootPath(FTreeRoot);
  FShellTree->setRootIndex(FTreeModel->index(FTreeRoot));
  FillCombo(FTreeRoot);
  ShowFolder(FTreeRoot);
}

void TFrmMain::ShowFolder(const QString& folder) {
  const QString path = Folder(folder);
  FListModel->SetFolder(path);
  laPath->setText(path);
}

void TFrmMain::ShellTreeChange() {
  const QModelIndexList selected = FShellTree->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  // The chosen folder is expanded as it is shown in the list.
  FShellTree->expand(selected.first());
  const QString folder = FTreeModel->filePath(selected.first());
  ShowFolder(folder);
  // The combo shows the chosen folder's chain; the tree keeps its root.
  const QSignalBlocker quiet(FShellCombo);
  FillCombo(folder);
}

QString TFrmMain::ListFolder() const { return FListModel->Folder(); }

// The paths of all rows now in the model. While a large folder is still being listed, only the
// rows added so far are included.
QStringList TFrmMain::ListEntries() const {
  QStringList entries;
  for (int row = 0; row < FListModel->rowCount(); ++row) entries << FListModel->PathAt(row);
  return entries;
}

bool TFrmMain::SelectInList(const QString& path) {
  const int row = FListModel->RowOf(path);
  // Returns false when the path is not a listed row.
  if (row < 0) return false;
  // Selecting through the details view's selection model selects in every view, since they share
  // it.
  FDetails->selectionModel()->setCurrentIndex(FListModel->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return true;
}

bool TFrmMain::SelectFilesInList(const QStringList& paths) {
  QItemSelection selection;
  for (const QString& path : paths) {
    const int row = FListModel->RowOf(path);
    // Stops at the first path that is not listed and returns false, leaving the selection
    // unchanged.
    if (row < 0) return false;
    selection.select(FListModel->index(row, 0), FListModel->index(row, 0));
  }
  QItemSelectionModel* model = FDetails->selectionModel();
  model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The first path becomes the current row without changing the selection just made.
  if (!paths.isEmpty()) model->setCurrentIndex(FListModel->index(FListModel->RowOf(paths.first()), 0), QItemSelectionModel::NoUpdate);
  return true;
}

QStringList TFrmMain::SelectedAudioFiles() const {
  QModelIndexList rows = FDetails->selectionModel()->selectedRows();
  // selectedRows follows the order of selection, so the rows are sorted to give the files in list
  // order. Folders are skipped.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList files;
  for (const QModelIndex& row : rows)
    if (!FListModel->IsFolderAt(row.row())) files << FListModel->PathAt(row.row());
  return files;
}

QString TFrmMain::SelectedPath() const {
  const QModelIndexList rows = FDetails->selectionModel()->selectedRows();
  // Only a single selected row gives a path. None or several give an empty string.
  return rows.size() == 1 ? FListModel->PathAt(rows.first().row()) : QString();
}

void TFrmMain::ShellListClick() {
  const QString path = SelectedPath();
  if (!path.isEmpty()) laPath->setText(path);
}

void TFrmMain::ShellListDblClick() { OpenSelected(true); }

void TFrmMain::btnGoUpClick() {
  QDir current(ListFolder());
  // Nothing happens at the file system root, or when no parent can be reached.
  if (current.isRoot() || !current.cdUp()) return;
  const QString parent = current.absolutePath();
  // Above the tree's root the tree itself moves up.
  if (QDir(ListFolder()) == QDir(FTreeRoot)) {
    RootTree(parent);
    return;
  }
  // Otherwise the tree's current index moves to the parent. The list is set directly only if that
  // did not already show the parent.
  FShellTree->setCurrentIndex(FTreeModel->index(parent));
  if (ListFolder() != parent) ShowFolder(parent);
}

void TFrmMain::SetView(int view) {
  if (view == ViewDetails) {
    FListStack->setCurrentWidget(FDetails);
  } else {
    // The icon view uses a 96 by 72 grid and 32-pixel icons, flowing left to right. The list view
    // has no grid, uses 16-pixel icons and fills top to bottom in wrapping columns.
    FIcons->setViewMode(view == ViewIcons ? QListView::IconMode : QListView::ListMode);
    FIcons->setFlow(view == ViewIcons ? QListView::LeftToRight : QListView::TopToBottom);
    FIcons->setWrapping(true);
    FIcons->setGridSize(view == ViewIcons ? QSize(96, 72) : QSize());
    FIcons->setIconSize(view == ViewIcons ? QSize(32, 32) : QSize(16, 16));
    FListStack->setCurrentWidget(FIcons);
  }
  // The button of the view in use is disabled and the other two are enabled.
  ToolButton(QStringLiteral("btnViewIcons"))->setEnabled(view != ViewIcons);
  ToolButton(QStringLiteral("btnViewList"))->setEnabled(view != ViewList);
  ToolButton(QStringLiteral("btnViewDetail"))->setEnabled(view != ViewDetails);
}

void TFrmMain::RunTool(TBatchTool tool) {
  const QStringList files = SelectedAudioFiles();
  if (files.isEmpty()) {
    Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("No track has been selected!"), QString());
    return;
  }
  (new TFrmBatchTool(tool, FOptions, files, this))->exec();
  // The tool may have changed tags or names, so the tag columns are read again when any is shown.
  if (AnyTagColumnShown()) FListModel->SetTagReading(true);
}

void TFrmMain::btnShowTagClick() {
  // Several selected files open together in the multi-file editor. Otherwise exactly one row, file
  // or folder, must be selected.
  if (SelectedAudioFiles().size() > 1) {
    OpenSelected(false);
    return;
  }
  if (FDetails->selectionModel()->selectedRows().size() != 1) {
    Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("No track has been selected!"), QString());
    return;
  }
  OpenSelected(false);
}

void TFrmMain::OpenSelected(bool fromDoubleClick) {
  // Several selected files take precedence over a single path and go to the multi-file editor.
  if (const QStringList files = SelectedAudioFiles(); files.size() > 1) {
    FOpenMultiEditor(files);
    if (AnyTagColumnShown()) FListModel->SetTagReading(true);
    return;
  }
  const QString selected = SelectedPath();
  if (selected.isEmpty()) return;
  // From the toolbar button a folder does nothing. From a double click or Enter it becomes the
  // folder shown in the tree and the list.
  if (QFileInfo(selected).isDir()) {
    // Opening a folder goes into it, in the tree as in the list.
    if (fromDoubleClick) {
      FShellTree->setCurrentIndex(FTreeModel->index(selected));
      if (ListFolder() != selected) ShowFolder(selected);
    }
    return;
  }
  CallBackInformation.AudioFilename = selected;
  TrackList.clear();
  // The editor's track list is every file in the list, in row order, with the selected file's
  // index. If indexOf finds nothing it returns -1, and the index becomes 0.
  for (int row = 0; row < FListModel->rowCount(); ++row)
    if (!FListModel->IsFolderAt(row)) TrackList << FListModel->PathAt(row);
  TrackIndex = std::max(0, int(TrackList.indexOf(selected)));
  FOpenEditor();
  // The editor may have saved any file of the list, also keeping its size and time.
  if (AnyTagColumnShown()) FListModel->SetTagReading(true);
}

void TFrmMain::OpenAddress(const QString& address, const QString& failure) {
  QString error;
  // A failure shows the caller's message together with the error text.
  if (!ShellOpen(QStringLiteral("open"), address, 1, error))
    Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), failure, error);
}

void TFrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  StoreGeometry();
}

void TFrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  StoreGeometry();
}

void TFrmMain::StoreGeometry() {
  // The geometry is kept only after the first show and outside an early exit, so moves and resizes
  // made during construction and FormCreate are not stored.
  if (!FShown || EarlyExit) return;
  FGlobal.MainTop = y();
  FGlobal.MainLeft = x();
  FGlobal.MainWidth = width();
  FGlobal.MainHeight = height();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  // FClosed makes sure the settings are written once, even if closeEvent arrives again.
  if (!std::exchange(FClosed, true)) {
    TSettingsKey& program = ProgramRegistry();
    Write(program, Setting::LogMode, LogMode);
    // After an early exit only the log mode is written, and the window, splitter and column sizes
    // keep their stored values.
    if (!EarlyExit) {
      Write(program, Setting::MainTop, y());
      Write(program, Setting::MainLeft, x());
      Write(program, Setting::MainHeight, height());
      Write(program, Setting::MainWidth, width());
      Write(program, Setting::SplitPos, PTSplitter1->sizes().value(0));
      for (int column = 0; column < 4; ++column) Write(program, Setting::ColumnWidths[column], FDetails->columnWidth(column));
      // The tag columns are stored only in browse mode.
      if (RunMode == BrowseMode) StoreTagColumns(program);
    }
    program.Sync();
    CloseDatabase();
    Log("FormClose", QStringLiteral("Exit"));
  }
  QMainWindow::closeEvent(event);
}
