// The browser's tag columns: shown and hidden from the details view's header, sorted by a click
// on their header, remembered with their widths, and read again when the files may have changed.
#include "FrmMain.h"

#include "Settings.h"
#include "FolderListModel.h"
#include "TagColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QTreeView>

// The details view's header: its context menu shows and hides the tag columns, and a click on a
// tag column sorts the files by it.
void TFrmMain::BuildHeaderMenu() {
  QHeaderView* header = FDetails->header();
  FHeaderMenu = new QMenu(this);
  FHeaderMenu->setObjectName(QStringLiteral("HeaderMenu"));
  const QStringList captions = TagColumnCaptions();
  for (int index = 0; index < captions.size(); ++index) {
    QAction* action = FHeaderMenu->addAction(captions.at(index));
    action->setCheckable(true);
    connect(action, &QAction::toggled, this, [this, index](bool on) { ShowTagColumn(index, on); });
    FDetails->setColumnHidden(TFolderListModel::kFirstTagColumn + index, true);
  }
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this,
          [this, header](const QPoint& at) { FHeaderMenu->popup(header->mapToGlobal(at)); });
  header->setSectionsClickable(true);
  connect(header, &QHeaderView::sectionClicked, this, &TFrmMain::SortByHeader);
  connect(FListModel, &TFolderListModel::modelReset, this, [this] {
    FDetails->header()->setSortIndicatorShown(false);  // a fresh listing is in name order
  });
}

bool TFrmMain::TagColumnShown(int index) const {
  return !FDetails->isColumnHidden(TFolderListModel::kFirstTagColumn + index);
}

void TFrmMain::ShowTagColumn(int index, bool shown) {
  FDetails->setColumnHidden(TFolderListModel::kFirstTagColumn + index, !shown);
  QAction* action = FHeaderMenu->actions().value(index);
  if (action && action->isChecked() != shown) {
    const QSignalBlocker quiet(action);
    action->setChecked(shown);
  }
  if (AnyTagColumnShown() != FListModel->TagReading()) FListModel->SetTagReading(AnyTagColumnShown());
}

bool TFrmMain::AnyTagColumnShown() const {
  for (int index = 0; index < kTagColumnCount; ++index)
    if (TagColumnShown(index)) return true;
  return false;
}

void TFrmMain::SortByHeader(int column) {
  if (column < TFolderListModel::kFirstTagColumn) return;
  QHeaderView* header = FDetails->header();
  FTagOrder = header->isSortIndicatorShown() && header->sortIndicatorSection() == column && FTagOrder == Qt::AscendingOrder
                  ? Qt::DescendingOrder
                  : Qt::AscendingOrder;
  const QString selected = SelectedPath();
  FListModel->SortByTag(column, FTagOrder);
  header->setSortIndicator(column, FTagOrder);
  header->setSortIndicatorShown(true);
  if (!selected.isEmpty()) SelectInList(selected);
}

void TFrmMain::RestoreTagColumns() {
  TSettingsKey& program = ProgramRegistry();
  const QStringList shown = Read(program, Setting::TagColumns).split(u',', Qt::SkipEmptyParts);
  const QStringList captions = TagColumnCaptions();
  for (int index = 0; index < captions.size(); ++index) {
    FDetails->setColumnWidth(TFolderListModel::kFirstTagColumn + index, Read(program, Setting::TagColumnWidths[index]));
    if (shown.contains(captions.at(index))) ShowTagColumn(index, true);
  }
}

void TFrmMain::StoreTagColumns(TSettingsKey& program) const {
  QStringList shown;
  const QStringList captions = TagColumnCaptions();
  for (int index = 0; index < captions.size(); ++index) {
    if (TagColumnShown(index)) {
      shown << captions.at(index);
      Write(program, Setting::TagColumnWidths[index], FDetails->columnWidth(TFolderListModel::kFirstTagColumn + index));
    }
  }
  Write(program, Setting::TagColumns, shown.join(u','));
}

// Back in the window, the tag columns show what other programs changed meanwhile.
void TFrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FListModel->RefreshChangedTags();
}
