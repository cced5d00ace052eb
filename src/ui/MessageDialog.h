#pragma once

#include "MessageDialogs.h"

#include <QDialog>

class QTextBrowser;

// The modal message dialog: the caption, the HTML body with its named pictures, and one or two
// buttons; it grows with its text up to the request's bounds.
class TMessageDialog : public QDialog {
public:
  explicit TMessageDialog(const TDialogRequest& request, QWidget* parent = nullptr);
  int PressedButton() const { return FPressed; }  // 0 first, 1 second, -1 closed
  QTextBrowser* Body() const { return FBody; }

private:
  QTextBrowser* FBody;
  int FPressed = -1;
};

// Presents every request as a TMessageDialog over the active window.
class TWidgetPresenter : public TDialogPresenter {
public:
  int Present(const TDialogRequest& request) override;
};
