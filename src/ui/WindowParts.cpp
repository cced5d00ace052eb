/*
 * Shared pieces for the program's windows: a modal dialog base, centring on the main window, and
 * helpers that build toolbar buttons, separators and coloured bevel buttons. TModalWindow deletes
 * itself on close, runs FormShow on its first show only, and maps Escape to close. The builders
 * create each widget under the layout's parent widget, add it to the layout and return it for
 * further setup.
 */
#include "WindowParts.h"

#include <QApplication>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <utility>

TModalWindow::TModalWindow(QWidget* parent) : QDialog(parent) { setAttribute(Qt::WA_DeleteOnClose); }

void TModalWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // std::exchange sets the flag and returns its old value, so FormShow runs on the first show and
  // not when the window is shown again after hiding.
  if (!std::exchange(FShown, true)) FormShow();
}

void TModalWindow::keyPressEvent(QKeyEvent* event) {
  // Left to QDialog, Escape would reject directly. Closing goes through the close event as the
  // close box does, and WA_DeleteOnClose then frees the window.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CentreOnMainWindow(QWidget* window) {
  const QWidget* anchor = nullptr;
  // If several visible top-level widgets are named frmMain, the last one wins; hidden ones are
  // ignored.
  for (QWidget* candidate : QApplication::topLevelWidgets())
    if (candidate->objectName() == QLatin1String("frmMain") && candidate->isVisible()) anchor = candidate;
  if (!anchor && window->parentWidget()) anchor = window->parentWidget()->window();
  // Centres using the frame geometry as it is now, so the window should have its final size before
  // this call.
  if (anchor) window->move(anchor->frameGeometry().center() - QPoint(window->frameGeometry().width() / 2, window->frameGeometry().height() / 2));
}

QToolButton* AddToolButton(QHBoxLayout* row, const char* name, QStyle::StandardPixmap icon, const char* hint, int side) {
  // The row must already belong to a widget: the button is parented to it and takes its icon from
  // that widget's style.
  QWidget* bar = row->parentWidget();
  auto* tool = new QToolButton(bar);
  tool->setObjectName(QLatin1String(name));
  tool->setIcon(bar->style()->standardIcon(icon));
  // The icon is 6 pixels smaller than the square button, for example 18 pixels in a 24-pixel
  // button.
  tool->setIconSize(QSize(side - 6, side - 6));
  tool->setFixedSize(side, side);
  tool->setAutoRaise(true);
  tool->setToolTip(QString::fromUtf8(hint));
  row->addWidget(tool);
  return tool;
}

QWidget* AddToolSeparator(QHBoxLayout* row) {
  auto* line = new QFrame(row->parentWidget());
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  row->addWidget(line);
  return line;
}

QPushButton* BevelButton(const char* name, const QString& caption, unsigned restColour, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  // restColour is written as six zero-padded lowercase hex digits, so 0x00FF00 gives #00ff00.
  button->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid #%1; border-radius: 4px; padding: 3px 10px;"
                                       " background: palette(button) } QPushButton:hover { border-color: #FF00FF }"
                                       " QPushButton:disabled { color: palette(mid) }")
                            .arg(restColour, 6, 16, QChar(u'0')));
  return button;
}
