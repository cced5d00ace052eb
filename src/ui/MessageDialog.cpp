/*
 * Builds the modal message dialog from a TDialogRequest and sizes it to its text. The body is a
 * text browser whose document holds four named pictures drawn by the platform style, so the
 * request's HTML can show them as images. An optional check box writes its state through the
 * request's Checked pointer on every toggle. Each button records its index in FPressed and accepts
 * the dialog. The size is measured on a clone of the document, first at the widest allowed width,
 * then at the chosen width. TWidgetPresenter runs one dialog per request and returns the index of
 * the pressed button, or -1 when the dialog was closed without one.
 */
#include "MessageDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {
// The four named pictures the message texts refer to, drawn by the platform's style.
void AddPictures(QTextDocument* document, const QStyle* style) {
  // These names are the resource URLs that the body's HTML must use exactly.
  const std::pair<const char*, QStyle::StandardPixmap> pictures[] = {
      {"Warning3", QStyle::SP_MessageBoxWarning},
      {"Question", QStyle::SP_MessageBoxQuestion},
      {"Error4", QStyle::SP_MessageBoxCritical},
      {"Information", QStyle::SP_MessageBoxInformation},
  };
  // Each picture is taken from the style's icon at 32x32.
  for (const auto& [name, pixmap] : pictures)
    document->addResource(QTextDocument::ImageResource, QUrl(QLatin1String(name)),
                          style->standardIcon(pixmap).pixmap(32, 32).toImage());
}
}  // namespace

TMessageDialog::TMessageDialog(const TDialogRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(request.Caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(request.Margin, request.Margin, request.Margin, request.Margin);
  FBody = new QTextBrowser(this);
  FBody->setFrameShape(QFrame::NoFrame);
  // Clicking a link in the body does not navigate away from the message.
  FBody->setOpenLinks(false);
  AddPictures(FBody->document(), style());
  FBody->setHtml(request.Body);
  layout->addWidget(FBody);
  if (!request.CheckBox.isEmpty()) {
    auto* box = new QCheckBox(request.CheckBox, this);
    box->setObjectName(QStringLiteral("cbDialog"));
    layout->addWidget(box, 0, Qt::AlignHCenter);
    // The box starts unchecked whatever *checked holds. The pointer must stay valid while the
    // dialog is open, since every toggle writes to it.
    if (bool* checked = request.Checked) connect(box, &QCheckBox::toggled, this, [checked](bool on) { *checked = on; });
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (int i = 0; i < request.Buttons.size(); ++i) {
    auto* button = new QPushButton(request.Buttons.at(i), this);
    connect(button, &QPushButton::clicked, this, [this, i] {
      // Recorded before accept(), so exec() returns with the index set. Closing by the title bar
      // leaves -1.
      FPressed = i;
      accept();
    });
    buttons->addWidget(button);
    // The first button is the default, so Enter presses it.
    if (i == 0) button->setDefault(true);
  }
  buttons->addStretch();
  layout->addLayout(buttons);
  // As large as the text needs, within the bounds. Measured on a copy of the text: the shown one
  // is laid out at whatever width its widget has before the dialog is sized.
  const int maxWidth = std::max(request.MinWidth, request.MaxWidth > 0 ? request.MaxWidth : 400);
  // For example, Margin 10 with frame width 0 gives a chrome of 28.
  const int chrome = 2 * request.Margin + 2 * FBody->frameWidth() + 8;  // margins, frame, document margin
  std::unique_ptr<QTextDocument> measure(FBody->document()->clone());
  measure->setTextWidth(maxWidth - chrome);
  // An ideal text width of 250.3 becomes 251 + 28 = 279, which is then clamped to the range from
  // MinWidth to maxWidth.
  const int width = std::clamp(int(std::ceil(measure->idealWidth())) + chrome, request.MinWidth, maxWidth);
  // The text is laid out again at the final width, so the height below is measured at the width
  // the dialog will have.
  measure->setTextWidth(width - chrome);
  // The row heights are measured on temporary widgets, each with 6 pixels added for spacing. An
  // empty button list or check box text adds no row.
  const int buttonRow = request.Buttons.isEmpty() ? 0 : QPushButton(request.Buttons.first()).sizeHint().height() + 6;
  const int checkRow = request.CheckBox.isEmpty() ? 0 : QCheckBox(request.CheckBox).sizeHint().height() + 6;
  // The upper bound is at least MinHeight, so a MaxHeight of 0 cannot make the clamp's range
  // invalid.
  const int height = std::clamp(int(std::ceil(measure->size().height())) + 2 * request.Margin + buttonRow + checkRow + 8,
                                request.MinHeight, std::max(request.MinHeight, request.MaxHeight));
  resize(width, height);
}

int TWidgetPresenter::Present(const TDialogRequest& request) {
  // The dialog lives on the stack and is parented to the active window, which may be null.
  TMessageDialog dialog(request, QApplication::activeWindow());
  dialog.exec();
  return dialog.PressedButton();
}
