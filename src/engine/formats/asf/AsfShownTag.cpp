#include "AsfShownTag.h"

#include <QStringView>
#include <QtEndian>
#include <algorithm>
#include <climits>

namespace {
enum TAttributeType { Unicode = 0, Bytes = 1, Bool = 2, DWord = 3, QWord = 4, Word = 5, Guid = 6 };

quint64 Number(const QByteArray& header, qint64 from, int width) {
  quint64 value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | uchar(header[from + i]);
  return value;
}

// UTF-16LE units up to the first NUL, as TagLib makes a text of them.
QString Units(const QByteArray& header, qint64 from, quint64 size) {
  QString text(qsizetype(size / 2), Qt::Uninitialized);
  qFromLittleEndian<quint16>(header.constData() + from, text.size(), text.data());
  if (const qsizetype end = text.indexOf(QChar(0)); end >= 0) text.truncate(end);
  return text;
}

// TagLib's whitespace: tab, line feed, form feed, carriage return and space.
QString StripWhiteSpace(const QString& text) {
  const auto space = [](QChar c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' '; };
  qsizetype begin = 0, end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// Where the next UTF-16 NUL lies at or behind `from`, stepping by units as TagLib looks; -1 for none.
qint64 NextNul(const QByteArray& header, qint64 from, qint64 to) {
  for (qint64 i = from; i + 2 <= to; i += 2)
    if (header[i] == '\0' && header[i + 1] == '\0') return i;
  return -1;
}

// WM/Picture: type, data length, MIME type, description, data. Invalid: TagLib keeps the bytes instead.
std::optional<TAsfShownPicture> Picture(const QByteArray& header, qint64 from, qint64 to, TAsfShownTag& tag) {
  if (to - from < 9) return {};
  TAsfShownPicture picture;
  picture.Type = qint8(header[from]);  // TagLib reads the byte as a signed char
  const quint64 length = Number(header, from + 1, 4);
  const qint64 mimeEnd = NextNul(header, from + 5, to);
  if (mimeEnd < 0) return {};
  picture.Mime = AsfShown::Text(header, from + 5, quint64(mimeEnd - from - 5), tag);
  const qint64 descriptionEnd = NextNul(header, mimeEnd + 2, to);
  if (descriptionEnd < 0) return {};
  AsfShown::Text(header, mimeEnd + 2, quint64(descriptionEnd - mimeEnd - 2), tag);
  const qint64 data = descriptionEnd + 2;
  if (length + quint64(data - from) > 0xFFFFFFFFu) tag.Regular = false;  // TagLib's sum would wrap
  if (length > quint64(to - data)) return {};
  picture.Pos = data;
  picture.Size = qint64(length);
  return picture;
}
}  // namespace

namespace AsfShown {
QString Text(const QByteArray& header, qint64 from, quint64 size, TAsfShownTag& tag) {
  const QString text = Units(header, from, size);
  // An odd length or a lone surrogate: TagLib's conversion differs from a plain decoding.
  if (size % 2 || !QStringView(text).isValidUtf16()) tag.Regular = false;
  return text;
}

void ReadFileProperties(const QByteArray& header, qint64 from, qint64 to, TAsfShownTag& tag) {
  tag.FileProperties = true;
  if (to - from < 64) return;  // TagLib leaves the length at 0
  const double length = double(qint64(Number(header, from + 40, 8))) / 10000.0 - double(qint64(Number(header, from + 56, 8))) + 0.5;
  if (!(length > double(INT_MIN) && length < double(INT_MAX))) {
    tag.Regular = false;
    return;
  }
  tag.LengthMs = int(length);
}

// The first audio codec's name, walked as TagLib walks the list (its information length taken
// as UTF-16 units); a list TagLib would read past gives way to TagLib.
void ReadCodecList(const QByteArray& header, qint64 from, qint64 to, TAsfShownTag& tag) {
  if (to - from <= 20) return;
  const qint32 count = qint32(Number(header, from + 16, 4));  // TagLib takes it as signed: above 2^31, none
  qint64 pos = from + 20;
  const auto need = [&](qint64 bytes) {
    if (bytes > to - pos) tag.Regular = false;
    return tag.Regular;
  };
  for (qint32 i = 0; i < count && pos < to; ++i) {
    if (!need(4)) return;
    const quint64 type = Number(header, pos, 2), nameLength = Number(header, pos + 2, 2) * 2;
    pos += 4;
    const qint64 namePos = pos;
    if (!need(qint64(nameLength) + 2)) return;
    pos += qint64(nameLength);
    const qint64 descriptionLength = qint64(Number(header, pos, 2)) * 2;
    pos += 2;
    if (!need(descriptionLength + 2)) return;
    pos += descriptionLength;
    const qint64 informationLength = qint64(Number(header, pos, 2)) * 2;
    pos += 2 + informationLength;
    if (type == 2) {  // audio
      tag.CodecName = StripWhiteSpace(Text(header, namePos, nameLength, tag));
      return;
    }
  }
}

void ReadDescription(const QByteArray& header, qint64 from, qint64 to, TAsfShownTag& tag) {
  quint64 lengths[5];
  quint64 total = 10;
  for (int i = 0; i < 5; ++i) total += lengths[i] = Number(header, from + 2 * i, 2);
  if (total != quint64(to - from)) {  // TagLib reads the texts by their lengths, not the object's size
    tag.Regular = false;
    return;
  }
  qint64 pos = from + 10;
  QString texts[5];
  for (int i = 0; i < 5; ++i) {
    texts[i] = Text(header, pos, lengths[i], tag);
    pos += qint64(lengths[i]);
  }
  tag.Title = texts[0];
  tag.Author = texts[1];
  tag.Description = texts[3];
}

void AddValue(const QByteArray& header, const QString& name, int object, quint64 type, qint64 from, quint64 size,
              TAsfShownTag& tag) {
  TAsfShownValue value{object, {}, {}};
  // The widths TagLib reads whatever the value's length says; another length shifts what it reads next.
  const int width = type == Word ? 2 : type == Bool ? (object == 0 ? 4 : 2) : type == DWord ? 4 : type == QWord ? 8 : 0;
  if (width > 0 && size != quint64(width)) tag.Regular = false;
  if (type > Guid) tag.Regular = false;
  if (!tag.Regular) return;
  const quint64 number = width > 0 ? Number(header, from, width) : 0;
  switch (type) {
    case Unicode: value.Text = Text(header, from, size, tag); break;
    case Bool: value.Text = number != 0 ? QStringLiteral("1") : QString(); break;
    case DWord:
    case QWord:
    case Word: value.Text = QString::number(number); break;
    case Bytes:
      if (name == QLatin1String("WM/Picture")) value.Picture = Picture(header, from, from + qint64(size), tag);
      break;
    default: break;
  }
  std::vector<TAsfShownValue>& values = tag.Attributes[name];
  if (values.empty() && name == QLatin1String("IsVBR")) {
    if (type != Bool) tag.Regular = false;  // TagLib's truth of another type differs between versions
    tag.VBR = number != 0;
  }
  if (name == QLatin1String("WM/Picture") && !value.Picture) tag.Regular = false;  // TagLib keeps it as bytes
  values.push_back(std::move(value));
}

void SortValues(TAsfShownTag& tag) {
  for (auto& [name, values] : tag.Attributes)
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.Object < b.Object; });
}
}  // namespace AsfShown
