/*
 * Loads background pictures and paints them behind a window's controls. TAdvImage keeps both the
 * encoded bytes and the decoded QImage, and each load clears it first, so a failure leaves it
 * empty. TWallPaper holds one TAdvImage, a position mode and an auto-size flag. DrawRects turns
 * the mode and the current widget size into target rectangles, and paintEvent draws the image into
 * each. WindowBackground picks a resource picture by name, and InstallWallPaper fills a window
 * with a wallpaper through a zero-margin layout.
 */
#include "WallPaper.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QVBoxLayout>

bool TAdvImage::LoadFromFile(const QString& fileName) {
  QFile file(fileName);
  // A file that cannot be opened is emptied by this Clear; a decode failure is already empty from
  // LoadFromData's own Clear.
  if (!file.open(QIODevice::ReadOnly) || !LoadFromData(file.readAll())) {
    Clear();
    return false;
  }
  return true;
}

bool TAdvImage::LoadFromData(const QByteArray& bytes, QString* error) {
  // Cleared first, so each failure below returns with an empty picture and the old one is gone.
  Clear();
  // Sets the reason only when the caller passed an error string, and returns false so each check
  // can return it directly.
  auto fail = [&](const char* text) {
    if (error) *error = QString::fromLatin1(text);
    return false;
  };
  if (bytes.isEmpty()) return fail("Empty image stream created");
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // canRead checks the format from the header before decoding. read can still fail on a damaged
  // body, which the null check catches.
  if (!reader.canRead()) return fail("Could not load image. Invalid format");
  const QImage image = reader.read();
  if (image.isNull()) return fail("Could not load image");
  // The bytes are kept only after a successful decode, so Data and Image describe the same
  // picture.
  FDatastream = bytes;
  FImage = image;
  return true;
}

TWallPaper::TWallPaper(QWidget* parent) : QWidget(parent) { resize(100, 100); }

void TWallPaper::SetAdvImage(const TAdvImage& image) {
  FAdvImage = image;
  // With auto-size on, the widget takes the new picture's size before repainting.
  ApplySizeRule();
  update();
}

void TWallPaper::SetImagePosition(TImagePosition position) {
  // Setting the same value again does nothing, so there is no needless repaint.
  if (position == FImagePosition) return;
  FImagePosition = position;
  update();
}

void TWallPaper::SetAutoSize(bool on) {
  if (on == FAutoSize) return;
  FAutoSize = on;
  ApplySizeRule();
}

void TWallPaper::ApplySizeRule() {
  // An empty picture leaves the size as it is, even with auto-size on; turning auto-size off keeps
  // the current size.
  if (FAutoSize && !FAdvImage.IsEmpty()) resize(FAdvImage.Width(), FAdvImage.Height());
}

QList<QRect> TWallPaper::DrawRects() const {
  if (FAdvImage.IsEmpty()) return {};
  const int cw = width(), ch = height(), iw = FAdvImage.Width(), ih = FAdvImage.Height();
  const QSize size(iw, ih);
  // Anchored positions are clamped to the widget's top-left, so a larger picture shows its
  // top-left part. A 200x100 picture at bottom right in a 150x80 widget starts at (0,0), not
  // (-50,-20).
  auto at = [&](int x, int y) { return QList<QRect>{QRect(QPoint(std::max(0, x), std::max(0, y)), size)}; };
  switch (FImagePosition) {
    case ipTopLeft: return at(0, 0);
    case ipTopRight: return at(cw - iw, 0);
    case ipBottomLeft: return at(0, ch - ih);
    case ipBottomRight: return at(cw - iw, ch - ih);
    // Integer division rounds down here: a 100-wide picture in a 151-wide widget starts at x 25.
    case ipCenter: return at((cw - iw) / 2, (ch - ih) / 2);
    // Stretched scales the picture to the whole widget without keeping its aspect ratio.
    case ipStretched: return {rect()};
    case ipTiled: {
      QList<QRect> tiles;
      // Tiles start at the top-left, and the last row and column may run past the edge, where
      // painting clips them. A 40x30 picture in a 100x70 widget gives 3 by 3 tiles.
      for (int y = 0; y < ch; y += ih)
        for (int x = 0; x < cw; x += iw) tiles << QRect(QPoint(x, y), size);
      return tiles;
    }
  }
  // Reached only by a value outside the enumeration; nothing is drawn.
  return {};
}

void TWallPaper::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Smooth scaling matters only for stretched pictures; in every other mode the target size equals
  // the picture size.
  for (const QRect& target : DrawRects()) painter.drawImage(target, FAdvImage.Image());
}

TAdvImage WindowBackground(const char* name) {
  static const struct {
    const char* name;
    const char* file;
  } kBackgrounds[] = {{"main", ":/backgrounds/main.gif"}, {"editor", ":/backgrounds/editor.gif"},
                      {"nstags", ":/backgrounds/nstags.bmp"}};
  TAdvImage image;
  for (const auto& background : kBackgrounds)
    if (qstrcmp(background.name, name) == 0) image.LoadFromFile(QString::fromLatin1(background.file));
  return image;
}

TWallPaper* InstallWallPaper(QWidget* window, const char* name) {
  auto* paper = new TWallPaper(window);
  paper->SetAdvImage(WindowBackground(name));
  // Constructing the layout on window makes it the window's layout, which Qt allows only if the
  // window has none yet. Zero margins let the wallpaper cover the whole window.
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(paper);
  return paper;
}
