#pragma once

#include <QDialog>
#include <QStyle>

class QHBoxLayout;
class QPushButton;
class QToolButton;

// A window the program opens modally: freed when closed, and Escape closes it as the close box
// does (so its close handling runs).
class TModalWindow : public QDialog {
public:
  explicit TModalWindow(QWidget* parent);

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A toolbar's icon button with its hint, and the line that separates groups of them.
QToolButton* AddToolButton(QHBoxLayout* row, const char* name, QStyle::StandardPixmap icon, const char* hint, int side);
QWidget* AddToolSeparator(QHBoxLayout* row);

// A text button whose bevel turns magenta under the mouse; restColour is 0xRRGGBB.
QPushButton* BevelButton(const char* name, const QString& caption, unsigned restColour, QWidget* parent);
