// The editor's line under the file name: what the open file holds that players read in different
// ways (Interop.h), with a Fix button where `check --fix` can mend it.
#include "FrmShowTags.h"

#include "MessageDialogs.h"
#include "GlobalRecords.h"
#include "TagService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Builds the row as a label that can be selected with the mouse plus a Fix button, appended at the
// bottom of paper's layout. It starts hidden; ShowProblems decides when to show it.
void TFrmShowTags::BuildProblemsLine(QWidget* paper) {
  FProblems = new QWidget(paper);
  FProblems->setObjectName(QStringLiteral("paProblems"));
  auto* line = new QHBoxLayout(FProblems);
  line->setContentsMargins(6, 0, 6, 0);
  laProblems = new QLabel(FProblems);
  laProblems->setObjectName(QStringLiteral("laProblems"));
  laProblems->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->addWidget(laProblems, 1);
  btnFix = new QPushButton(QStringLiteral("Fix"), FProblems);
  btnFix->setObjectName(QStringLiteral("btnFix"));
  line->addWidget(btnFix);
  connect(btnFix, &QPushButton::clicked, this, &TFrmShowTags::btnFixClick);
  // The layout is cast without a check, so paper must have a QVBoxLayout.
  static_cast<QVBoxLayout*>(paper->layout())->addWidget(FProblems);
  FProblems->hide();
}

void TFrmShowTags::ShowProblems(const TTagItem& item) {
  QStringList lines;
  bool fixable = false;
  // Each finding becomes "code: message". The label joins them with "; " and the tooltip puts one
  // on each line. A single fixable finding is enough to show Fix.
  for (const TInteropFinding& finding : item.Findings) {
    lines << finding.Code + QStringLiteral(": ") + finding.Message;
    fixable = fixable || finding.Fixable;
  }
  laProblems->setText(lines.join(QStringLiteral("; ")));
  laProblems->setToolTip(lines.join(u'\n'));
  btnFix->setVisible(fixable);
  // With no findings the whole row hides, label and button included.
  FProblems->setVisible(!lines.isEmpty());
}

// Unsaved edits are settled first, because the fix rewrites the file. The fix works on a fresh
// item that names only the file and the temporary folder.
void TFrmShowTags::btnFixClick() {
  if (!ResolveUnsavedChanges(QStringLiteral("Discard"))) return;
  const QString file = FReadItem.Filename;
  TTagItem item;
  item.Filename = file;
  item.TmpDir = APPinformation.TempDir;
  QStringList fixed;
  if (!FixAudioTag(item, fixed))
    Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), item.ErrorMsg1, item.ErrorMsg2);
  // The file is read again whether or not the fix succeeded, so the window shows the file as it
  // now is.
  if (!GetTagInformation(file))
    Dialogs().ShowSMD(3, QStringLiteral("Exit"), QString(), FErrorMsg1, FErrorMsg2);
}
