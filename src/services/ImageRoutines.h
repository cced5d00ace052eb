#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A cover as the editor holds it: decoded for showing and resizing, together with its bytes in
// its own encoding, so that a cover that is only kept is written back unchanged.
struct TPicture {
  QImage Image;
  QByteArray Encoded;  // empty for a pasted bitmap until it is written
  QByteArray Format;   // "bmp", "jpeg", "gif" or "png"

  bool IsEmpty() const { return Image.isNull(); }
  void Clear() { *this = TPicture(); }
  // Decodes the file or bytes by their content. A picture of another type is held as PNG.
  bool LoadFromFile(const QString& fileName);
  bool LoadFromData(const QByteArray& bytes);
  // A picture without an encoding of its own, such as the clipboard's: held as a bitmap.
  void AssignBitmap(const QImage& image);
  // The picture in its own encoding, and that encoding's MIME type ("image/jpeg").
  QByteArray Bytes() const;
  QString MimeType() const;
  // Writes the picture in its own encoding.
  bool SaveToFile(const QString& fileName) const;
};

// 0 bitmap, 1 GIF, 2 JPEG, 3 PNG, 99 any other, from the extension in lower case.
int ImageTypeFromExt(const QString& path);
// "bmp", "jpg", "gif", "png", or "txt" for any other type.
QString ImageExtFromPicture(const TPicture& picture);
// "BMP", "JPG", "GIF", "PNG", or "XXX" for any other type.
QString ImageTypeFromPicture(const TPicture& picture);
// Bytes of the picture in its own encoding, and of its bitmap rendition as a BMP stream.
qint64 GraphicStreamSize(const TPicture& picture);
qint64 BitmapStreamSize(const TPicture& picture);

// Writes "Resized <name>" beside source, resized to width (and height, 0 keeping the
// proportions), in the source's type; returns its path, or empty when nothing was written.
// Without a GIF encoder a GIF source gives a PNG file ("Resized <base>.png").
QString ResizeImageFile(const QString& source, int width, int height);

// The size ResizeBitmap gives a w x h bitmap: exact to the truncating arithmetic of the program.
QSize ResizedSize(int w, int h, int width, int height, bool keep);
// Resamples bitmap to ResizedSize with a Lanczos kernel of width 3. False (bitmap untouched)
// for an empty bitmap or a size outside 1 to kMaxResizeSide pixels.
bool ResizeBitmap(QImage& bitmap, int width, int height, bool keep);
constexpr int kMaxResizeSide = 8192;

// The Lanczos-3 resampler itself: separable, premultiplied alpha, full source and target rectangles.
QImage LanczosResample(const QImage& source, QSize target);
