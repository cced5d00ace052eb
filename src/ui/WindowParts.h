#pragma once

#include <QDialog>
#include <QStyle>

class QHBoxLayout;
class QPushButton;
class QToolButton;

// A window the program opens modally: freed when closed, Escape closes it as the close box does
// (so its close handling runs), and FormShow runs once, when it is first shown.
class TModalWindow : public QDialog {
public:
  explicit TModalWindow(QWidget* parent);

protected:
  virtual void FormShow() {}
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  bool FShown = false;
};

// Puts a window at the centre of the program's main window (or of its parent's window when there
// is no main window), as its size is when it is shown.
void CentreOnMainWindow(QWidget* window);

// A toolbar's icon button with its hint, and the line that separates groups of them.
QToolButton* AddToolButton(QHBoxLayout* row, const char* name, QStyle::StandardPixmap icon, const char* hint, int side);
QWidget* AddToolSeparator(QHBoxLayout* row);

// A text button whose bevel turns magenta under the mouse; restColour is 0xRRGGBB.
QPushButton* BevelButton(const char* name, const QString& caption, unsigned restColour, QWidget* parent);
