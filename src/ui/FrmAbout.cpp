/*
 * Builds the about window from widgets at fixed positions over a wallpaper, then fills it when
 * shown: the name and version labels, and a list of caption-and-notes items. Each list item shows
 * its caption and notes on two lines and also keeps both under its own data roles, so Items()
 * reads them back without splitting the shown text. When the tag library is available, the list,
 * the two bottom panels and the window all grow by kGrowth pixels to make room for one more item.
 */
#include "FrmAbout.h"

#include "GlobalRecords.h"
#include "LogFile.h"
#include "Settings.h"
#include "WallPaper.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Item data roles above Qt::UserRole, so they do not clash with the shown text. AddItem writes
// them and Items() reads them back.
constexpr int kCaptionRole = Qt::UserRole + 1, kNotesRole = Qt::UserRole + 2;
// Pixels added to the list's height, to the bottom panels' vertical position and to the window's
// height when the extra tag-library item is shown.
constexpr int kGrowth = 40;
}  // namespace

TFrmAbout::TFrmAbout(const TGlobalOptions& global, QWidget* parent) : TModalWindow(parent), FGlobal(global) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The children below are placed by absolute geometry, not a layout, so this size must fit them.
  // FormShow changes it only through setFixedSize.
  setFixedSize(339, 460);
  TWallPaper* paper = InstallWallPaper(this, "main");

  labProgramName = new QLabel(paper);
  labProgramName->setObjectName(QStringLiteral("labProgramName"));
  labProgramName->setGeometry(20, 10, 300, 30);
  labProgramName->setAlignment(Qt::AlignCenter);
  labProgramName->setFrameShape(QFrame::Panel);
  labProgramName->setFrameShadow(QFrame::Raised);
  QFont large = labProgramName->font();
  large.setPixelSize(19);
  large.setBold(true);
  labProgramName->setFont(large);
  labVersion = new QLabel(paper);
  labVersion->setObjectName(QStringLiteral("labVersion"));
  labVersion->setGeometry(30, 46, 280, 20);
  labVersion->setAlignment(Qt::AlignCenter);

  FListHeader = new QLabel(QStringLiteral("Program Information"), paper);
  FListHeader->setGeometry(20, 80, 300, 20);
  FListHeader->setAlignment(Qt::AlignCenter);
  FListHeader->setStyleSheet(QStringLiteral("font-weight: bold; background: palette(button); border: 1px solid palette(mid)"));
  SLB = new QListWidget(paper);
  SLB->setObjectName(QStringLiteral("SLB"));
  SLB->setGeometry(20, 100, 300, 250);
  SLB->setWordWrap(true);

  auto* badge = new QLabel(paper);
  badge->setObjectName(QStringLiteral("labDADuzud"));
  badge->setGeometry(20, 360, 146, 86);
  badge->setFrameShape(QFrame::Panel);
  badge->setFrameShadow(QFrame::Raised);
  badge->setAlignment(Qt::AlignCenter);
  badge->setWordWrap(true);
  badge->setText(QStringLiteral("Only for use with DADuzud"));
  // Kept as a QWidget so FormShow can move it in one loop together with the other bottom panel.
  labDADuzud = badge;
  auto* legal = new QLabel(paper);
  legal->setObjectName(QStringLiteral("laLegal"));
  legal->setGeometry(174, 362, 146, 83);
  legal->setFrameShape(QFrame::StyledPanel);
  legal->setAlignment(Qt::AlignCenter);
  legal->setWordWrap(true);
  legal->setText(APPinformation.Copyright);
  FPicturePanel = legal;
}

TFrmAbout::~TFrmAbout() { WriteToLog(QStringLiteral("frmAbout.FormClose"), QStringLiteral("Closed with caFree")); }

// Places the window 50 pixels right of and below the stored main-window origin, then fills the
// labels and appends the list items in the order shown.
void TFrmAbout::FormShow() {
  WriteToLog(QStringLiteral("frmAbout.FormShow"), QStringLiteral("Enter"));
  move(FGlobal.MainLeft + 50, FGlobal.MainTop + 50);
  setWindowTitle(QStringLiteral("About ") + APPinformation.Name);
  labProgramName->setText(APPinformation.ProdName);
  labVersion->setText(QStringLiteral("Version %1 (%2)")
                          .arg(APPinformation.Version,
                               QLocale().toString(DaysToDate(APPinformation.VersionDate).date(), QLocale::ShortFormat)));
  AddItem(QStringLiteral("ComputerName"), APPinformation.Computername);
  AddItem(QStringLiteral("UserName"), APPinformation.UserName);
  AddItem(QStringLiteral("Windows"), APPinformation.WinVersion);
  AddItem(QStringLiteral("JetEngine"), APPinformation.JetVersion);
  AddItem(QStringLiteral("DADuzud"), CATinformation.Version != QLatin1String("Unknown")
                                         ? CATinformation.Status + QStringLiteral(" (") + CATinformation.Version + u')'
                                         : CATinformation.Status);
  // An empty database name shows as "Unknown". The full text also becomes the item's tooltip,
  // since a long path may not fit the narrow list.
  const QString database = CATinformation.DBname.isEmpty() ? QStringLiteral("Unknown") : CATinformation.DBname;
  AddItem(QStringLiteral("Current Database"), database);
  // The item just added is the last row, so count()-1 addresses the database item.
  SLB->item(SLB->count() - 1)->setToolTip(database);
  if (TagLibraryAvailable) {
    // The growth is applied before the extra item is added. For example, the list goes from 250 to
    // 290 pixels high, the panels move from y 360 and 362 to 400 and 402, and the window goes from
    // 460 to 500.
    SLB->resize(SLB->width(), SLB->height() + kGrowth);
    for (QWidget* below : {labDADuzud, FPicturePanel}) below->move(below->x(), below->y() + kGrowth);
    setFixedSize(width(), height() + kGrowth);
    AddItem(QStringLiteral("AudioGenie"), APPinformation.AGversion);
  }
}

void TFrmAbout::AddItem(const QString& caption, const QString& notes) {
  // Passing SLB as the parent appends the item to the list, which then owns it.
  auto* item = new QListWidgetItem(caption + u'\n' + notes, SLB);
  item->setTextAlignment(Qt::AlignCenter);
  item->setData(kCaptionRole, caption);
  item->setData(kNotesRole, notes);
}

// Returns the pairs in list order, read from the roles that AddItem stored rather than from the
// two-line text.
QList<std::pair<QString, QString>> TFrmAbout::Items() const {
  QList<std::pair<QString, QString>> items;
  for (int row = 0; row < SLB->count(); ++row)
    items.append({SLB->item(row)->data(kCaptionRole).toString(), SLB->item(row)->data(kNotesRole).toString()});
  return items;
}
