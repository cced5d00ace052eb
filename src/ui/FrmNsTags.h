#pragma once

#include "TagItem.h"
#include "WindowParts.h"

#include <QList>

class QStatusBar;
class QTableWidget;

// A file's non-standard tags, given by the editor, as name and value rows; it only shows them.
// Shown modally by the tag editor; it deletes itself when closed.
class TFrmNsTags : public TModalWindow {
  Q_OBJECT
public:
  explicit TFrmNsTags(QList<TNsItem> items, QWidget* parent = nullptr);
  ~TFrmNsTags() override;

  QTableWidget* Grid() const { return STG; }
  QStatusBar* StatusBar() const { return SB; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void FormShow() override;
  QList<TNsItem> FItems;
  void FitValueColumn();
  void CopySelection();

  QTableWidget* STG;
  QStatusBar* SB;
};
