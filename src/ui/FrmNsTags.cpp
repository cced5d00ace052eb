/*
 * Shows a list of name and value pairs in a read-only two-column grid, with a status bar that
 * counts them. The constructor builds the grid and restores the saved window size. FormShow fills
 * the rows each time the window is shown, and the destructor stores the size again. The value
 * column is refitted to the width the name column leaves, both on show and on every resize. The
 * platform's Copy keys copy the selection as tab-separated text.
 */
#include "FrmNsTags.h"

#include "LogFile.h"
#include "Settings.h"
#include "TextUtilities.h"
#include "UiColors.h"
#include "WallPaper.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kInitialRows = 9;

// Every cell can be selected but not edited, and its tooltip repeats the full text, which a narrow
// column may cut.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setTextAlignment(alignment | Qt::AlignVCenter);
  item->setToolTip(text);
  return item;
}
}  // namespace

TFrmNsTags::TFrmNsTags(QList<TNsItem> items, QWidget* parent) : TModalWindow(parent), FItems(std::move(items)) {
  setObjectName(QStringLiteral("frmNsTags"));
  setWindowTitle(QStringLiteral("Non-standard tags"));
  setMinimumSize(243, 223);
  // A stored size below the minimum is raised to it, so a stored 100 by 500 opens as 243 by 500.
  resize(std::max(Read(ProgramRegistry(), Setting::NsTagsWidth), 243),
         std::max(Read(ProgramRegistry(), Setting::NsTagsHeight), 223));
  TWallPaper* paper = InstallWallPaper(this, "nstags");
  auto* layout = new QVBoxLayout(paper);
  layout->setContentsMargins(2, 2, 2, 0);
  layout->setSpacing(0);
  STG = new QTableWidget(kInitialRows, 2, paper);
  STG->setObjectName(QStringLiteral("STG"));
  STG->setHorizontalHeaderLabels({QStringLiteral("Tagname"), QStringLiteral("Value")});
  STG->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  STG->horizontalHeader()->setFixedHeight(20);
  STG->verticalHeader()->hide();
  STG->verticalHeader()->setDefaultSectionSize(17);
  STG->setEditTriggers(QAbstractItemView::NoEditTriggers);
  STG->setWordWrap(true);
  STG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(STG, 1);
  SB = new QStatusBar(paper);
  SB->setSizeGripEnabled(false);
  layout->addWidget(SB);
}

TFrmNsTags::~TFrmNsTags() {
  Write(ProgramRegistry(), Setting::NsTagsHeight, height());
  Write(ProgramRegistry(), Setting::NsTagsWidth, width());
  WriteToLog(QStringLiteral("frmNsTags.FormClose"), QStringLiteral("Closed with caFree"));
}

void TFrmNsTags::FormShow() {
  WriteToLog(QStringLiteral("frmNsTags.FormShow"), QStringLiteral("Enter"));
  CentreOnMainWindow(this);
  // The grid is cleared and cut back to nine rows on every show, so a second show keeps no rows
  // from the first; with fewer items, the remaining rows stay blank.
  STG->clearContents();
  STG->setRowCount(kInitialRows);
  const int count = int(FItems.size());
  QFont bold = STG->font();
  bold.setBold(true);
  for (int i = 1; i <= count; ++i) {
    const QString name = FItems.at(i - 1).Name.trimmed();
    const QString value = FItems.at(i - 1).Value.trimmed();
    // Rows are added only past the initial nine, one per item: 12 items end with 12 rows.
    if (i > STG->rowCount()) STG->setRowCount(i);
    QTableWidgetItem* nameCell = Cell(name, Qt::AlignRight);
    // Only a non-empty name gets the highlight and the bold font.
    if (!name.isEmpty()) {
      nameCell->setBackground(TColorToQColor(0x93FFFF));
      nameCell->setFont(bold);
    }
    STG->setItem(i - 1, 0, nameCell);
    STG->setItem(i - 1, 1, Cell(value, Qt::AlignLeft));
  }
  // The order matters: the name column is sized first, the value column takes what is left, and
  // only then are the rows sized to the wrapped values.
  STG->resizeColumnToContents(0);
  FitValueColumn();
  STG->resizeRowsToContents();
  SB->showMessage(QStringLiteral(" Non-standard tag(s) found: %1").arg(count));
}

// The value column gets the viewport width minus the name column minus 4, and never less than 20:
// a 300-pixel viewport with a 100-pixel name column gives 196.
void TFrmNsTags::FitValueColumn() {
  // The viewport already leaves out a shown scroll bar.
  STG->setColumnWidth(1, std::max(20, STG->viewport()->width() - STG->columnWidth(0) - 4));
}

void TFrmNsTags::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FitValueColumn();
}

void TFrmNsTags::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    return;
  }
  TModalWindow::keyPressEvent(event);
}

// Each selected range is copied row by row, with cells joined by tabs and rows by newlines, and an
// empty cell as empty text; with nothing selected, the clipboard is left as it was.
void TFrmNsTags::CopySelection() {
  QStringList lines;
  for (const QTableWidgetSelectionRange& range : STG->selectedRanges())
    for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
      QStringList cells;
      for (int column = range.leftColumn(); column <= range.rightColumn(); ++column)
        cells << (STG->item(row, column) ? STG->item(row, column)->text() : QString());
      lines << cells.join(u'\t');
    }
  if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(u'\n'));
}
