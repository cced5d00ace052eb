/*
 * Holds covers as a decoded image together with encoded bytes, maps the held format to type codes
 * and extensions, and resizes images with a separable Lanczos-3 resampler. Loading keeps a BMP,
 * JPEG, GIF or PNG stream exactly as read and re-encodes any other type as PNG. A bitmap assigned
 * directly has no bytes until Bytes encodes it on demand in its Format. ResizeImageFile reads a
 * file and picks its writer by the extension, then ResizeBitmap sizes the target with ResizedSize
 * and resamples it with LanczosResample, and the result is written to a "Resized" file beside the
 * source through QSaveFile.
 */
#include "ImageRoutines.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
// Covers keep their detail at 90; Qt's default of 75 shows blocks in flat areas.
constexpr int kJpegQuality = 90;

// The four format names QImageReader reports whose bytes LoadFromData keeps as read.
bool IsOwnType(const QByteArray& format) {
  return format == "bmp" || format == "jpeg" || format == "gif" || format == "png";
}

// Encodes into memory and returns an empty array on any writer failure, which every caller treats
// as nothing to write; only JPEG gets the quality setting.
QByteArray Encode(const QImage& image, const QByteArray& format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (format == "jpeg") writer.setQuality(kJpegQuality);
  return writer.write(image) ? bytes : QByteArray();
}

// Asks whether this Qt build has a writer for the format; GIF can lack one, which ResizeImageFile
// handles.
bool CanWrite(const QByteArray& format) { return QImageWriter::supportedImageFormats().contains(format); }

// --- Lanczos-3 ---

double Sinc(double x) {
  // At 0 sinc has the limit 1, and the check avoids computing 0/0.
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

// The kernel is zero from |x| = 3 outward, so TapsFor needs only 3 kernel widths on each side of a
// centre.
double Lanczos3(double x) {
  x = std::abs(x);
  return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// The source pixels and weights that make one target pixel along one axis.
struct TTaps {
  int first = 0;
  std::vector<float> weights;
};

// For each target pixel, maps its centre back into source coordinates and weights every source
// pixel within the support. Example: source 100, target 50 gives scale 2, stretch 2 and support 6;
// target x = 0 has centre 1.0, lo = max(0, floor(-5)) = 0 and hi = min(100, ceil(7)) = 7, so
// source pixels 0 to 6 are weighted by Lanczos3((i + 0.5 - 1) / 2).
std::vector<TTaps> TapsFor(int source, int target) {
  const double scale = double(source) / target;
  // When enlarging, stretch stays 1 and the kernel spans 3 source pixels on each side; when
  // shrinking, the kernel widens by the scale, so every source pixel contributes and fine detail
  // is smoothed rather than skipped.
  const double stretch = std::max(1.0, scale);  // widen the kernel when shrinking
  const double support = 3.0 * stretch;
  std::vector<TTaps> taps(target);
  for (int x = 0; x < target; ++x) {
    // Pixel centres sit at half-integers in both grids, so the edges of the two images line up.
    const double centre = (x + 0.5) * scale;
    // lo and hi are clamped to the image, so the taps at the borders are fewer; the normalising
    // step below keeps the borders from darkening.
    const int lo = std::max(0, int(std::floor(centre - support)));
    const int hi = std::min(source, int(std::ceil(centre + support)));
    TTaps& t = taps[x];
    t.first = lo;
    double sum = 0;
    for (int i = lo; i < hi; ++i) {
      const double w = Lanczos3((i + 0.5 - centre) / stretch);
      t.weights.push_back(float(w));
      sum += w;
    }
    if (sum == 0.0) {  // cannot happen for a kernel this wide; keep the nearest pixel anyway
      t.first = std::clamp(int(centre), 0, source - 1);
      t.weights.assign(1, 1.0f);
      continue;
    }
    // The weights sum to 1, which keeps brightness. The negative lobes can still push a result
    // below 0 or above 255, and ToByte clamps that.
    for (float& w : t.weights) w = float(w / sum);
  }
  return taps;
}

// Rounds to the nearest integer and clamps the result to 0-255.
uchar ToByte(float v) { return uchar(std::clamp(std::lround(v), 0L, 255L)); }
}  // namespace

bool TPicture::LoadFromFile(const QString& fileName) {
  QFile file(fileName);
  // Failing to open the file and failing to decode it both return false.
  return file.open(QIODevice::ReadOnly) && LoadFromData(file.readAll());
}

bool TPicture::LoadFromData(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The format is detected from the content, not from any file name.
  const QByteArray format = reader.format();
  const QImage image = reader.read();
  // On a failed decode the picture keeps its previous contents.
  if (image.isNull()) return false;
  Image = image;
  if (IsOwnType(format)) {
    Format = format;
    Encoded = bytes;
  } else {
    // Any other type is converted, so Format stays one of the four types that the other functions
    // map.
    Format = "png";
    Encoded = Encode(image, Format);
  }
  return true;
}

void TPicture::AssignBitmap(const QImage& image) {
  Image = image;
  Format = "bmp";
  // With Encoded empty, Bytes encodes Image as BMP each time it is asked.
  Encoded.clear();
}

QByteArray TPicture::Bytes() const {
  if (IsEmpty()) return {};
  // A picture without bytes of its own is encoded on every call, because the result is not kept.
  return Encoded.isEmpty() ? Encode(Image, Format) : Encoded;
}

// For example, "jpeg" gives "image/jpeg".
QString TPicture::MimeType() const { return QStringLiteral("image/") + QString::fromLatin1(Format); }

bool TPicture::SaveToFile(const QString& fileName) const {
  const QByteArray bytes = Bytes();
  if (bytes.isEmpty()) return false;
  QSaveFile file(fileName);
  // QSaveFile replaces the target only on commit, so a failed or short write leaves any existing
  // file as it was.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

int ImageTypeFromExt(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  // These codes index kFormats in ResizeImageFile: 0 bmp, 1 gif, 2 jpeg, 3 png.
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return 2;
  if (ext == QLatin1String("bmp")) return 0;
  if (ext == QLatin1String("gif")) return 1;
  if (ext == QLatin1String("png")) return 3;
  return 99;
}

QString ImageExtFromPicture(const TPicture& picture) {
  if (picture.Format == "bmp") return QStringLiteral("bmp");
  if (picture.Format == "jpeg") return QStringLiteral("jpg");
  if (picture.Format == "gif") return QStringLiteral("gif");
  if (picture.Format == "png") return QStringLiteral("png");
  // A cleared picture has an empty Format, so it gets "txt".
  return QStringLiteral("txt");
}

QString ImageTypeFromPicture(const TPicture& picture) {
  const QString ext = ImageExtFromPicture(picture);
  return ext == QLatin1String("txt") ? QStringLiteral("XXX") : ext.toUpper();
}

// Encodes the picture when it has no bytes of its own.
qint64 GraphicStreamSize(const TPicture& picture) { return picture.Bytes().size(); }

qint64 BitmapStreamSize(const TPicture& picture) {
  // Encodes the image as BMP on every call, whatever format is held.
  return picture.IsEmpty() ? 0 : Encode(picture.Image, "bmp").size();
}

QString ResizeImageFile(const QString& source, int width, int height) {
  if (!QFileInfo(source).isFile()) return {};
  static const char* const kFormats[] = {"bmp", "gif", "jpeg", "png"};
  const int type = ImageTypeFromExt(source);
  // An unknown extension (type 99) writes nothing.
  if (type < 0 || type > 3) return {};
  QByteArray format = kFormats[type];
  const QFileInfo info(source);
  // For example, "<dir>/photo.jpg" gives "<dir>/Resized photo.jpg".
  QString target = info.absolutePath() + QStringLiteral("/Resized ") + info.fileName();
  if (!CanWrite(format)) {
    format = "png";
    // completeBaseName drops only the last suffix: "a.b.gif" becomes "Resized a.b.png".
    target = info.absolutePath() + QStringLiteral("/Resized ") + info.completeBaseName() + QStringLiteral(".png");
  }
  // QImage decodes by content. keep is always true here, so a height of 0 keeps the proportions.
  QImage bitmap(source);
  if (bitmap.isNull() || !ResizeBitmap(bitmap, width, height, true)) return {};
  const QByteArray bytes = Encode(bitmap, format);
  if (bytes.isEmpty()) return {};
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) return {};
  return target;
}

// Example with keep: a 400 x 300 source with width 200 and height 0 gives height int(300 / 400 *
// 200) = 150, so 200 x 150. With width 100 and height 120, newWidth = int(400 / 300 * 120) = 160,
// which is over 100, so newHeight = int((1 - 60 / 160) * 120) = 75, giving 100 x 75. Without keep,
// width and height come back as given.
QSize ResizedSize(int w, int h, int width, int height, bool keep) {
  if (!keep) return {width, height};
  if (w <= 0 || h <= 0) return {};
  // When width is 0 as well, the result is 0 x 0, which ResizeBitmap rejects.
  if (height == 0) return {width, int(double(h) / w * width)};
  int newWidth = int(double(w) / h * height);
  int newHeight = height;
  if (width > 0 && newWidth > width) {
    newHeight = int((1.0 - double(newWidth - width) / newWidth) * height);
    newWidth = width;
  }
  return {newWidth, newHeight};
}

bool ResizeBitmap(QImage& bitmap, int width, int height, bool keep) {
  if (bitmap.isNull()) return false;
  const QSize size = ResizedSize(bitmap.width(), bitmap.height(), width, height, keep);
  // The size is checked before resampling, so on false the bitmap is left untouched.
  if (size.width() < 1 || size.height() < 1 || size.width() > kMaxResizeSide || size.height() > kMaxResizeSide)
    return false;
  bitmap = LanczosResample(bitmap, size);
  return !bitmap.isNull();
}

QImage LanczosResample(const QImage& source, QSize target) {
  if (source.isNull() || target.isEmpty()) return {};
  // Premultiplied RGBA stores 4 bytes per pixel in R, G, B, A order, and keeps the colour of
  // transparent pixels from bleeding into their neighbours.
  const QImage src = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const int sw = src.width(), sh = src.height(), tw = target.width(), th = target.height();
  // The resampler is separable, so taps are computed once per axis and reused for every row and
  // column.
  const std::vector<TTaps> across = TapsFor(sw, tw), down = TapsFor(sh, th);

  // Horizontal pass into floats (4 channels), then the vertical pass into bytes.
  std::vector<float> middle(size_t(tw) * sh * 4);
  // The horizontal pass leaves tw x sh pixels in floats, so values from the negative lobes are not
  // clamped before the vertical pass.
  for (int y = 0; y < sh; ++y) {
    const uchar* line = src.constScanLine(y);
    for (int x = 0; x < tw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const TTaps& t = across[x];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        // t.first + k stays within the source, because TapsFor clamps lo and hi to it.
        const uchar* p = line + size_t(t.first + int(k)) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
      }
      std::copy(acc, acc + 4, &middle[(size_t(y) * tw + x) * 4]);
    }
  }
  QImage out(tw, th, QImage::Format_RGBA8888_Premultiplied);
  // If the image cannot be allocated, an empty image is returned.
  if (out.isNull()) return {};
  for (int y = 0; y < th; ++y) {
    uchar* line = out.scanLine(y);
    const TTaps& t = down[y];
    for (int x = 0; x < tw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = &middle[(size_t(t.first + int(k)) * tw + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
      }
      uchar* q = line + size_t(x) * 4;
      const uchar alpha = ToByte(acc[3]);  // premultiplied colour never exceeds its alpha
      // Clamping each colour to alpha keeps the pixel a valid premultiplied value after ringing.
      for (int c = 0; c < 3; ++c) q[c] = std::min(ToByte(acc[c]), alpha);
      q[3] = alpha;
    }
  }
  // The result is converted back to 32-bit, with alpha only when the source had it.
  return out.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}
