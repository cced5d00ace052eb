/*
 * Tests the image helpers: the type code taken from a file extension, the target-size arithmetic,
 * resizing a file on disk into a "Resized " copy beside it, and the Lanczos resampler. Pictures
 * come from Pattern and are written to a temporary folder by Save. MaxChannelDifference compares
 * the results pixel by pixel. The last test holds the resampler to ffmpeg's Lanczos scaler and is
 * skipped when no ffmpeg executable is on the path.
 */
#include "ImageRoutines.h"
#include "TestFiles.h"

#include <QColor>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A picture with detail in both directions: gradients and a sharp diagonal edge.
QImage Pattern(int w, int h) {
  // Red rises with x and green with y, while blue switches between 30 and 220 in diagonal bands 20
  // pixels wide. Both w and h must be at least 2, since the gradients divide by w - 1 and h - 1.
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), (x + y) % 40 < 20 ? 30 : 220));
  return image;
}

QString Save(const QTemporaryDir& dir, const QString& name, const QImage& image, const char* format = nullptr) {
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path, format, 95));
  return path;
}

// Returns the largest absolute red, green or blue difference and ignores alpha. When mean is
// given, it receives the average over width × height × 3 values. The loops run over a's size, so b
// must be at least that large.
int MaxChannelDifference(const QImage& a, const QImage& b, double* mean) {
  int worst = 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        worst = std::max(worst, std::abs(d));
        sum += std::abs(d);
      }
    }
  if (mean) *mean = sum / (a.width() * a.height() * 3.0);
  return worst;
}
}  // namespace

TEST(ImageRoutines, TypeFromExtension) {
  const struct {
    const char* path;
    int type;
  } cases[] = {{"a.jpg", 2}, {"a.JPEG", 2}, {"x/y.bmp", 0}, {"c.Gif", 1}, {"d.png", 3}, {"e.tif", 99}, {"noext", 99}};
  for (const auto& c : cases) EXPECT_EQ(ImageTypeFromExt(QString::fromLatin1(c.path)), c.type) << c.path;
}

TEST(ImageRoutines, ResizedSizeArithmetic) {
  const struct {
    int w, h, width, height;
    bool keep;
    QSize expected;
  } cases[] = {
      {500, 333, 200, 0, true, {200, 133}},   // trunc(333 / 500 * 200)
      {100, 100, 200, 0, true, {200, 200}},   // a narrower cover is enlarged
      {200, 300, 200, 0, true, {200, 300}},
      {400, 200, 100, 100, true, {100, 50}},  // too wide for the box: the height shrinks
      {200, 400, 100, 100, true, {50, 100}},
      {640, 480, 0, 240, true, {320, 240}},   // no width limit
      {640, 480, 30, 20, false, {30, 20}},
  };
  // A zero limit leaves that side free. With keep set, the ratio is held and the result truncated:
  // 500×333 at width 200 gives 333 × 200 / 500 = 133.2, so 133. Without keep, the box comes back
  // as given.
  for (const auto& c : cases)
    EXPECT_EQ(ResizedSize(c.w, c.h, c.width, c.height, c.keep), c.expected) << c.w << "x" << c.h;
}

TEST(ImageRoutines, ResizeImageFileKeepsTheTypeAndName) {
  QTemporaryDir dir;
  const QString jpeg = Save(dir, QStringLiteral("My Song ¤ Image.jpg"), Pattern(500, 333));
  const QString resized = ResizeImageFile(jpeg, 200, 0);
  EXPECT_EQ(resized, dir.filePath(QStringLiteral("Resized My Song ¤ Image.jpg")));
  QImageReader reader(resized);
  EXPECT_EQ(reader.format(), QByteArray("jpeg"));
  EXPECT_EQ(reader.size(), QSize(200, 133));

  const QString png = Save(dir, QStringLiteral("small.png"), Pattern(100, 100));
  const QImage enlarged(ResizeImageFile(png, 200, 0));
  EXPECT_EQ(enlarged.size(), QSize(200, 200));

  const QString bmp = Save(dir, QStringLiteral("b.bmp"), Pattern(64, 32));
  EXPECT_EQ(QImageReader(ResizeImageFile(bmp, 32, 0)).format(), QByteArray("bmp"));
}

TEST(ImageRoutines, ResizeImageFileWritesNothingItCannotDo) {
  QTemporaryDir dir;
  // Each refusal returns an empty path: a missing file, bytes that are no picture, an unsupported
  // extension even over valid PNG data, and a side above kMaxResizeSide.
  EXPECT_TRUE(ResizeImageFile(dir.filePath(QStringLiteral("missing.jpg")), 200, 0).isEmpty());
  WriteAll(dir.filePath(QStringLiteral("broken.png")), "not a picture");
  EXPECT_TRUE(ResizeImageFile(dir.filePath(QStringLiteral("broken.png")), 200, 0).isEmpty());
  const QString tif = Save(dir, QStringLiteral("t.tif"), Pattern(10, 10), "png");
  EXPECT_TRUE(ResizeImageFile(tif, 200, 0).isEmpty());
  const QString png = Save(dir, QStringLiteral("p.png"), Pattern(10, 10));
  EXPECT_TRUE(ResizeImageFile(png, kMaxResizeSide + 1, 0).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Resized broken.png"))));
}

TEST(ImageRoutines, LanczosKeepsWhatItMustKeep) {
  const QImage pattern = Pattern(37, 23);
  EXPECT_EQ(MaxChannelDifference(LanczosResample(pattern, pattern.size()), pattern, nullptr), 0);

  QImage flat(90, 60, QImage::Format_RGB32);
  flat.fill(qRgb(12, 200, 77));
  for (QSize size : {QSize(30, 20), QSize(200, 133)}) {
    const QImage out = LanczosResample(flat, size);
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(out.pixel(0, 0), qRgb(12, 200, 77));
    EXPECT_EQ(out.pixel(size.width() / 2, size.height() - 1), qRgb(12, 200, 77));
  }

  // Transparent pixels carry no colour into their neighbours (premultiplied resampling).
  QImage half(40, 40, QImage::Format_ARGB32);
  half.fill(Qt::transparent);
  for (int y = 0; y < 40; ++y)
    for (int x = 20; x < 40; ++x) half.setPixel(x, y, qRgba(255, 255, 255, 255));
  // This halves an image whose right half is opaque white. Output column 9 lies just left of the
  // boundary, so it is partly covered. With premultiplied weights, the transparent pixels lower
  // only alpha, and the red stays near 255.
  const QImage out = LanczosResample(half, QSize(20, 20));
  EXPECT_TRUE(out.hasAlphaChannel());
  const QColor edge = QColor::fromRgba(out.pixel(9, 10));
  EXPECT_GT(edge.alpha(), 0);
  EXPECT_GE(edge.red(), 250);  // white stays white where it is partly covered
}

// ffmpeg's scaler with its Lanczos filter (width 3) is the reference the output is held to.
TEST(ImageRoutines, LanczosMatchesFfmpeg) {
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  const QString input = Save(dir, QStringLiteral("in.png"), Pattern(500, 333));
  for (QSize size : {QSize(200, 133), QSize(640, 426)}) {
    const QString output = dir.filePath(QStringLiteral("out%1.png").arg(size.width()));
    QProcess process;
    process.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), input,
                           QStringLiteral("-vf"),
                           QStringLiteral("scale=%1:%2:flags=lanczos+accurate_rnd+full_chroma_int+bitexact")
                               .arg(size.width()).arg(size.height()),
                           QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), output});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage reference(output);
    const QImage ours = LanczosResample(QImage(input), size);
    double mean = 0;
    // The reference is converted to 32-bit RGB so both images are read alike. The limits allow
    // rounding differences: an average below one level and no channel off by more than 16.
    const int worst = MaxChannelDifference(ours, reference.convertToFormat(QImage::Format_RGB32), &mean);
    EXPECT_LT(mean, 1.0) << size.width();
    EXPECT_LE(worst, 16) << size.width();
  }
}
