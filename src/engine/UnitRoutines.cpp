#include "UnitRoutines.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>

qint64 RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff < 0.5) return qint64(floor);
  if (diff > 0.5) return qint64(floor) + 1;
  return std::fmod(floor, 2.0) == 0 ? qint64(floor) : qint64(floor) + 1;
}

QStringView TrimView(QStringView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.sliced(begin, end - begin);
}

QString TrimText(const QString& text) {
  const QStringView trimmed = TrimView(text);
  return trimmed.size() == text.size() ? text : trimmed.toString();
}

QString FormatDuration(float seconds) {
  const qint64 total = std::max<qint64>(0, RoundHalfEven(seconds));
  const long long hours = total / 3600, minutes = total % 3600 / 60, rest = total % 60;
  // Every file read shows its duration: printf's padding costs a fraction of QString::arg's.
  char text[64];
  const int size = hours == 0 ? std::snprintf(text, sizeof text, "%2lld:%02lld", minutes, rest)
                              : std::snprintf(text, sizeof text, "%2lld:%02lld:%02lld", hours, minutes, rest);
  return QString::fromLatin1(text, size);
}

QString ExtractField(const QString& text, const QString& separator, int n, bool trim) {
  QString rest = text;
  QString field;
  int taken = 0;
  while (taken < n && !rest.isEmpty()) {
    const qsizetype at = separator.isEmpty() ? -1 : rest.indexOf(separator);
    ++taken;
    if (at < 0) {
      field = rest;
      rest.clear();
      break;
    }
    field = rest.left(at);
    rest = rest.mid(at + separator.size());
  }
  if (taken < n) return {};
  return trim ? TrimText(field) : field;
}

namespace {
struct CoverKind {
  const char* keys[2];  // extensions (with dot) or MIME fragments
  const char* extension;
  const char* type;
  const char* mime;
};
constexpr CoverKind kCoverKinds[] = {
    {{"jpeg", "jpg"}, ".jpg", "JPG", "image/jpeg"},
    {{"bmp", nullptr}, ".bmp", "BMP", "image/bmp"},
    {{"gif", nullptr}, ".gif", "GIF", "image/gif"},
    {{"png", nullptr}, ".png", "PNG", "image/png"},
};

QString InFolder(const QString& folder, const QString& name) {
  if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\')) return folder + name;
  return folder + u'/' + name;
}

QString ExtensionOf(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot);
}

const CoverKind* KindOfExtension(const QString& extension) {
  for (const CoverKind& kind : kCoverKinds)
    for (const char* key : kind.keys)
      if (key && extension.compare(u'.' + QLatin1String(key), Qt::CaseInsensitive) == 0)
        return &kind;
  return nullptr;
}
}  // namespace

bool CoverFileFromExt(const QString& pictureName, const QString& folder, QString& coverFile,
                      QString& imageType) {
  const QString extension = ExtensionOf(pictureName);
  const CoverKind* kind = KindOfExtension(extension);
  if (!kind) {
    coverFile.clear();
    imageType.clear();
    return false;
  }
  coverFile = InFolder(folder, QStringLiteral("readcover") + extension);
  imageType = QLatin1String(kind->type);
  return true;
}

bool CoverFileFromMime(const QString& mimeType, const QString& folder, QString& coverFile,
                       QString& imageType) {
  const QString lower = mimeType.toLower();
  for (const CoverKind& kind : kCoverKinds)
    for (const char* key : kind.keys)
      if (key && lower.contains(QLatin1String(key))) {
        coverFile = InFolder(folder, QStringLiteral("readcover") + QLatin1String(kind.extension));
        imageType = QLatin1String(kind.type);
        return true;
      }
  coverFile.clear();
  imageType.clear();
  return false;
}

QString MimeTypeFromExt(const QString& pictureName) {
  const QString extension = ExtensionOf(pictureName);
  if (const CoverKind* kind = KindOfExtension(extension)) return QLatin1String(kind->mime);
  return QStringLiteral("image/") + extension.mid(1).toLower();
}

QString SniffedImageMime(const QByteArray& head) {
  if (head.startsWith("\xFF\xD8\xFF")) return QStringLiteral("image/jpeg");
  if (head.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("image/png");
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return QStringLiteral("image/gif");
  // "BM" alone starts many a file name: the four reserved bytes behind the size must be zero too.
  if (head.size() >= 14 && head.startsWith("BM") && head.mid(6, 4) == QByteArray(4, '\0')) return QStringLiteral("image/bmp");
  if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
  return {};
}

quint32 SwapBytes32(quint32 value) { return qbswap(value); }

quint32 ReadBits(QIODevice& stream, qint64 bitPosition, int bitCount) {
  uchar bytes[4] = {0, 0, 0, 0};
  if (bitCount <= 0 || bitPosition < 0 || !stream.seek(bitPosition / 8)) return 0;
  stream.read(reinterpret_cast<char*>(bytes), 4);
  const quint32 word = qFromBigEndian<quint32>(bytes);
  return (word << (bitPosition % 8)) >> (32 - std::min(bitCount, 32));
}

QString ChannelCountName(int channels) {
  switch (channels) {
    case 0: return QStringLiteral("Unknown");
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("%1 channels").arg(channels);
  }
}

QString GetTempDirectory() {
  // Every TAudioFile asks, and the answer costs a path resolution: kept per thread until the
  // environment names another folder.
  thread_local QString named, folder;
  const QString now = qEnvironmentVariable("TMPDIR");
  if (folder.isEmpty() || now != named) {
    named = now;
    folder = QDir::tempPath() + u'/';
  }
  return folder;
}

QString FormatNumber(const QLocale& locale, double value, int precision, int decimals) {
  // One rounding only, to whichever is coarser: the significant digits or the decimals.
  int keep = decimals;
  if (value != 0 && std::isfinite(value)) {
    const int integerDigits = int(std::floor(std::log10(std::fabs(value)))) + 1;
    keep = std::clamp(precision - integerDigits, 0, decimals);
  }
  const double scale = std::pow(10.0, keep);
  return locale.toString(std::round(value * scale) / scale, 'f', decimals);
}

QString FormatWhole(const QLocale& locale, double value) {
  // Every size and rate of every file passes here: a whole number is written as one, which gives
  // the same digits and separators as the floating-point path at a fraction of its cost.
  const double whole = double(std::llround(value));
  if (std::fabs(whole) < 0x1p53) return locale.toString(qlonglong(whole));
  return locale.toString(whole, 'f', 0);
}
