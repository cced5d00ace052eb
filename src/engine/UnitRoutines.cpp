#include "UnitRoutines.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

qint64 RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff < 0.5) return qint64(floor);
  if (diff > 0.5) return qint64(floor) + 1;
  return std::fmod(floor, 2.0) == 0 ? qint64(floor) : qint64(floor) + 1;
}

QString Joined(std::initializer_list<QStringView> parts) {
  qsizetype size = 0;
  for (QStringView part : parts) size += part.size();
  // Filled in place: append() checks and may move the text for every part.
  QString text(size, Qt::Uninitialized);
  QChar* out = text.data();
  for (QStringView part : parts) out = std::copy(part.begin(), part.end(), out);
  return text;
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
  // Every file read shows its duration: the digits are written by hand, as printf's "%2lld:%02lld"
  // would, at a fraction of printf's cost.
  char text[32];
  char* out = text;
  const auto twoDigits = [&out](long long value) {
    *out++ = char('0' + value / 10);
    *out++ = char('0' + value % 10);
  };
  const long long first = hours == 0 ? minutes : hours;
  if (first < 10) *out++ = ' ';
  out = std::to_chars(out, text + 20, first).ptr;
  if (hours != 0) *out++ = ':', twoDigits(minutes);
  *out++ = ':';
  twoDigits(rest);
  return QString::fromLatin1(text, out - text);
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

namespace {
// How a locale writes a number's integer part, learnt from the locale itself: for every count of
// digits, the text it gives for 10^(count-1) ("1,000" for four), whose digits are then replaced by
// the number's own. Every file read formats several numbers, and QLocale's general path costs
// several times the reading of a small file's header. Locales that write other digits than
// ASCII ones, or whose templates do not check out, keep QLocale's path.
class TNumberShape {
public:
  static const TNumberShape& Of(const QLocale& locale) {
    thread_local std::optional<TNumberShape> shape;
    if (!shape || shape->FLocale != locale) shape.emplace(locale);
    return *shape;
  }

  explicit TNumberShape(const QLocale& locale) : FLocale(locale), FPoint(locale.decimalPoint()) {
    qlonglong power = 1;
    FWhole = true;
    for (int digits = 1; digits < kMostDigits; ++digits, power *= 10) {
      QString& shape = FShapes[size_t(digits)];
      shape = locale.toString(power);
      FWhole = FWhole && DigitsOf(shape) == QByteArray(1, '1') + QByteArray(digits - 1, '0');
    }
    // The decimals follow the same integer part and the locale's point, as a probe must show.
    FFixed = FWhole && locale.toString(1234567.25, 'f', 2) == Fill("1234567", 7) + FPoint + QLatin1String("25");
  }

  // A number that is not negative as the locale writes it; nothing when the locale's own path
  // must be taken.
  std::optional<QString> Whole(qlonglong value) const {
    if (!FWhole || value < 0) return std::nullopt;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    if (end - digits >= kMostDigits) return std::nullopt;
    return Fill(digits, int(end - digits));
  }

  // The same with decimals. The value comes rounded to at most that many decimals, so no tie
  // is left where std::to_chars and QLocale could round apart.
  std::optional<QString> Fixed(double value, int decimals) const {
    if (!FFixed || !std::isfinite(value) || std::signbit(value) || decimals < 0 || decimals > 20) return std::nullopt;
    if (auto text = FixedFromWhole(value, decimals)) return text;
    char digits[128];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return std::nullopt;
    const int size = int(result.ptr - digits);
    const int integer = decimals > 0 ? size - decimals - 1 : size;
    if (integer < 1 || integer >= kMostDigits) return std::nullopt;
    if (decimals == 0) return Fill(digits, integer);
    return Fill(digits, integer, FPoint, QLatin1String(digits + integer + 1, decimals));
  }

private:
  static constexpr int kMostDigits = 19;  // a qlonglong's

  // The same through the whole number value * 10^decimals, below 10^15: a double that close to a
  // number of `decimals` decimals is within a tenth of a unit of it at that scale, so rounding it
  // gives the digits std::to_chars gives, at a fraction of the cost.
  std::optional<QString> FixedFromWhole(double value, int decimals) const {
    static constexpr auto kPowers = [] {
      std::array<double, 21> powers{};
      double power = 1;
      for (double& each : powers) each = std::exchange(power, power * 10);
      return powers;
    }();
    const double scaled = value * kPowers[size_t(decimals)];
    if (!(scaled < 1e15)) return std::nullopt;
    char digits[40];
    char* const start = digits + decimals + 1;  // room for the zeros in front of a small number
    const char* const end = std::to_chars(start, digits + sizeof digits, std::llround(scaled)).ptr;
    char* first = start;
    while (end - first < decimals + 1) *--first = '0';
    const int integer = int(end - first) - decimals;
    if (integer >= kMostDigits) return std::nullopt;
    if (decimals == 0) return Fill(first, integer);
    return Fill(first, integer, FPoint, QLatin1String(first + integer, decimals));
  }

  static QByteArray DigitsOf(const QString& text) {
    QByteArray digits;
    for (QChar c : text)
      if (c.unicode() < 0x80 && c.isDigit()) digits += char(c.unicode());
    return digits;
  }

  // count ASCII digits, 1 to kMostDigits - 1 of them, in the locale's shape; then the point and
  // the decimals, written into the one new text.
  QString Fill(const char* digits, int count, QStringView point = {}, QLatin1String decimals = {}) const {
    const QString& shape = FShapes[size_t(count)];
    QString text(shape.size() + point.size() + decimals.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; QChar c : shape) *out++ = c.unicode() >= u'0' && c.unicode() <= u'9' ? QLatin1Char(digits[i++]) : c;
    out = std::copy(point.begin(), point.end(), out);
    for (char c : decimals) *out++ = QLatin1Char(c);
    return text;
  }

  QLocale FLocale;
  QString FPoint;
  std::array<QString, kMostDigits> FShapes;
  bool FWhole = false;
  bool FFixed = false;
};
}  // namespace

QString FormatNumber(const QLocale& locale, double value, int precision, int decimals) {
  // One rounding only, to whichever is coarser: the significant digits or the decimals.
  int keep = decimals;
  if (value != 0 && std::isfinite(value)) {
    const int integerDigits = int(std::floor(std::log10(std::fabs(value)))) + 1;
    keep = std::clamp(precision - integerDigits, 0, decimals);
  }
  const double scale = std::pow(10.0, keep);
  const double rounded = std::round(value * scale) / scale;
  if (auto text = TNumberShape::Of(locale).Fixed(rounded, decimals)) return *std::move(text);
  return locale.toString(rounded, 'f', decimals);
}

QString FormatWhole(const QLocale& locale, double value) {
  // Every size and rate of every file passes here: a whole number is written as one, which gives
  // the same digits and separators as the floating-point path at a fraction of its cost.
  const double whole = double(std::llround(value));
  if (std::fabs(whole) >= 0x1p53) return locale.toString(whole, 'f', 0);
  if (auto text = TNumberShape::Of(locale).Whole(qlonglong(whole))) return *std::move(text);
  return locale.toString(qlonglong(whole));
}
