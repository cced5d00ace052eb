#include "Mp4ShownTag.h"

#include "FileReader.h"
#include "Mp4Atoms.h"
#include "TagSlots.h"

#include <QByteArrayList>
#include <algorithm>
#include <initializer_list>
#include <QStringList>
#include <QtEndian>
#include <taglib/id3v1genres.h>

namespace {
struct TData {
  quint32 type = 0;  // the data atom's version and type, as one number
  QByteArray value;
};

// A big-endian number of `width` bytes at `offset`, or of the bytes there are; 0 past the end.
quint64 NumberAt(const QByteArray& data, qsizetype offset, qsizetype width) {
  quint64 value = 0;
  for (qsizetype i = offset; i >= 0 && i < std::min(data.size(), offset + width); ++i) value = (value << 8) | uchar(data[i]);
  return value;
}

// The data atoms of an item body of this type (every type for -1); a freeform item's mean and
// name come first. The walk ends at the first atom that is not one of them, or too short.
std::vector<TData> ItemData(const QByteArray& body, qint64 type, bool freeform) {
  std::vector<TData> found;
  for (qsizetype pos = 0, index = 0; pos < body.size(); ++index) {
    const qint64 length = qint64(NumberAt(body, pos, 4));
    if (length < 12) break;
    const QByteArray name = body.mid(pos + 4, 4);
    const quint32 flags = quint32(NumberAt(body, pos + 8, 4));
    if (freeform && index < 2) {
      if (name != (index == 0 ? "mean" : "name")) break;
      found.push_back({flags, body.mid(pos + 12, length - 12)});
    } else {
      if (name != "data") break;
      if (type == -1 || flags == quint32(type)) found.push_back({flags, body.mid(pos + 16, length - 16)});
    }
    if (length > body.size() - pos) break;
    pos += qsizetype(length);
  }
  return found;
}

// Text as TagLib takes it: up to the first NUL.
QString Utf8(const QByteArray& bytes) {
  const qsizetype end = bytes.indexOf('\0');
  return QString::fromUtf8(end < 0 ? bytes : bytes.first(end));
}

QString TextOf(const std::vector<TData>& data, size_t first = 0) {
  QStringList texts;
  for (size_t i = first; i < data.size(); ++i) texts << Utf8(data[i].value);
  return texts.join(kValueSeparator);
}

qint16 Short(const QByteArray& value, qsizetype offset = 0) { return qint16(NumberAt(value, offset, 2)); }

void AddCovers(TFileSource& file, const TMp4Atom& item, TMp4ShownTag& tag) {
  std::vector<TMp4Cover> covers;
  for (qint64 pos = item.pos + 8; pos < item.End();) {
    const QByteArray head = file.ReadAt(pos, 16);
    const qint64 length = qint64(NumberAt(head, 0, 4));
    if (length < 12 || head.mid(4, 4) != "data") break;
    const int format = int(NumberAt(head, 8, 4));
    const qint64 size = std::clamp<qint64>(std::min(length, item.End() - pos) - 16, 0, item.End() - pos);
    if (format == 13 || format == 14 || format == 27 || format == 12 || format == 0) covers.push_back({format, pos + 16, size});
    pos += length;
  }
  if (!covers.empty() && tag.Items.try_emplace(QStringLiteral("covr")).second) tag.Covers = covers;
}

bool Among(const QByteArray& type, std::initializer_list<const char*> types) {
  return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

// The item's name and text as TagLib reads it; no name when TagLib keeps no item.
std::pair<QString, QString> ReadItem(const QByteArray& type, const QByteArray& body) {
  const QString name = QString::fromLatin1(type);
  if (type == "----") {
    const std::vector<TData> data = ItemData(body, -1, true);
    if (data.size() < 3) return {};
    const QString key = QStringLiteral("----:") + Utf8(data[0].value) + u':' + Utf8(data[1].value);
    return {key, data[2].type == 1 ? TextOf(data, 2) : QString()};
  }
  const bool text = !Among(type, {"trkn", "disk", "cpil", "pgap", "pcst", "hdvd", "shwm", "tmpo", "\xA9mvi", "\xA9mvc",
                                  "rate", "tvsn", "tves", "cnID", "sfID", "atID", "geID", "cmID", "plID", "stik",
                                  "rtng", "akID", "gnre"});
  const std::vector<TData> data = ItemData(body, text && !Among(type, {"purl", "egid"}) ? 1 : -1, false);
  if (data.empty()) return {};
  const QByteArray& value = data[0].value;
  if (text || (type == "rate" && data[0].type == 1)) return {name, text ? TextOf(data) : Utf8(value)};
  if (type == "trkn" || type == "disk") return {name, Mp4PairText(Short(value, 2), Short(value, 4))};
  if (type == "tmpo") return {name, Mp4NumberText(Short(value))};
  if (type == "cpil") return {name, !value.isEmpty() && value[0] != '\0' ? QStringLiteral("1") : QString()};
  if (type == "gnre") {
    const int genre = Short(value);
    if (genre <= 0) return {};
    return {QStringLiteral("\xA9" "gen"), QString::fromStdString(TagLib::ID3v1::genre(genre - 1).to8Bit(true))};
  }
  return {name, QString()};  // a number or flag no field shows
}
}  // namespace

QString Mp4PairText(int number, int total) {
  if (number == 0 && total == 0) return {};
  return total > 0 ? QStringLiteral("%1/%2").arg(number).arg(total) : QString::number(number);
}

QString Mp4NumberText(int number) { return number ? QString::number(number) : QString(); }

TMp4ShownTag ReadMp4ShownTag(TFileSource& file, const TMp4Atom& list) {
  TMp4ShownTag tag;
  for (const TMp4Atom& item : Mp4Children(file, list)) {
    if (item.type == "covr") {
      AddCovers(file, item, tag);
      continue;
    }
    const auto [name, text] = ReadItem(item.type, file.ReadAt(item.pos + 8, item.size - 8));
    if (!name.isNull()) tag.Items.try_emplace(name, text);
  }
  return tag;
}
