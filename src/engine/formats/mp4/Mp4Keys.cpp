#include "Mp4Keys.h"

#include "EngineError.h"
#include "FileReader.h"
#include "Mp4Atoms.h"
#include "NativeFile.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {
const QByteArray kQuickTimePrefix = "com.apple.quicktime.";

QByteArray Be32(quint32 value) {
  QByteArray out;
  AppendBigEndian32(out, value);
  return out;
}

QByteArray AtomBytes(const QByteArray& type, const QByteArray& body) { return Be32(quint32(8 + body.size())) + type + body; }

TEngineError Bad(const char* what) {
  return TEngineError(QStringLiteral("The MP4 file's metadata keys are damaged (%1)").arg(QLatin1String(what)));
}

// A data atom's value as text: UTF-8, UTF-16 and the integer types; nothing for the rest.
QString DataText(quint32 type, const QByteArray& value) {
  if (type == 1) return QString::fromUtf8(value);
  if (type == 2) return QStringDecoder(QStringDecoder::Utf16BE).decode(value);
  if ((type == 21 || type == 22) && !value.isEmpty() && value.size() <= 8) {
    quint64 number = 0;
    for (char byte : value) number = (number << 8) | uchar(byte);
    if (type == 21 && (uchar(value[0]) & 0x80) && value.size() < 8) number -= quint64(1) << (8 * value.size());
    return type == 21 ? QString::number(qint64(number)) : QString::number(number);
  }
  return {};
}

QStringList ItemValues(TFileSource& file, const TMp4Atom& item) {
  QStringList values;
  for (qint64 pos = item.Body(); pos < item.End();) {
    const QByteArray head = file.ReadAt(pos, 8);
    if (head.size() < 8) throw Bad("an item is cut short");
    const qint64 size = qFromBigEndian<quint32>(head.constData());
    if (size < 8 || size > item.End() - pos) throw Bad("a value runs past its item");
    if (head.mid(4, 4) == "data" && size >= 16) {
      const QByteArray data = file.ReadAt(pos + 8, size - 8);
      if (const QString text = DataText(qFromBigEndian<quint32>(data.constData()) & 0xFFFFFF, data.mid(8)); !text.isEmpty())
        values << text;
    }
    pos += size;
  }
  return values;
}

constexpr qint64 kMaxKeysBytes = 4 << 20;  // far above any real list of names
constexpr qint64 kMaxListBytes = 32 << 20;  // as for the usual item list (Mp4Atoms.cpp)
constexpr size_t kMaxItems = 10'000;

QByteArrayList ReadKeys(TFileSource& file, const TMp4Atom& keys) {
  if (keys.size > kMaxKeysBytes)
    throw TEngineError(QStringLiteral("The MP4 file's metadata keys take %1 bytes, more than the %2 MB Tagwright reads")
                           .arg(keys.size)
                           .arg(kMaxKeysBytes >> 20));
  const QByteArray body = file.ReadAt(keys.Body(), keys.size - keys.header);
  TByteCursor cursor(body, QStringLiteral("the keys atom"));
  cursor.Skip(4, "version and flags");
  const quint32 count = cursor.ReadU32BE("the key count");
  if (count > quint32(body.size() / 8)) throw Bad("more keys than the atom holds");
  QByteArrayList names;
  for (quint32 i = 0; i < count; ++i) {
    const quint32 size = cursor.ReadU32BE("a key size");
    if (size < 8) throw Bad("a key is too small");
    names << cursor.Read(size - 4, "a key");
  }
  return names;
}

QByteArray RenderItem(quint32 index, const QStringList& values) {
  QByteArray data;
  for (const QString& value : values) data += AtomBytes("data", Be32(1) + Be32(0) + value.toUtf8());
  return AtomBytes(Be32(index), data);
}
}  // namespace

int TMp4KeyedList::Find(const QString& name) const {
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Items[i].Index < 1 || Items[i].Index > quint32(Keys.size())) continue;
    const QString key = QString::fromUtf8(Keys[qsizetype(Items[i].Index - 1)].mid(4));
    if (key.compare(name, Qt::CaseInsensitive) == 0 ||
        key.compare(QLatin1String(kQuickTimePrefix) + name, Qt::CaseInsensitive) == 0)
      return int(i);
  }
  return -1;
}

void TMp4KeyedList::Set(const QString& name, const QStringList& values) {
  const int found = Find(name);
  Changed = Changed || found >= 0 || !values.isEmpty();
  if (found >= 0 && values.isEmpty()) {
    Items.erase(Items.begin() + found);
  } else if (found >= 0) {
    Items[size_t(found)].Values = values;
    Items[size_t(found)].Raw.clear();
  } else if (!values.isEmpty()) {
    // A new key follows the file's own style of names.
    const bool apple = std::any_of(Keys.begin(), Keys.end(), [](const QByteArray& key) { return key.mid(4).startsWith(kQuickTimePrefix); });
    Keys << "mdta" + (apple ? kQuickTimePrefix : QByteArray()) + name.toUtf8();
    Items.push_back({QByteArray(), quint32(Keys.size()), values});
  }
}

QByteArray TMp4KeyedList::Render() const {
  QByteArray keys = Be32(0) + Be32(quint32(Keys.size()));
  for (const QByteArray& key : Keys) keys += Be32(quint32(4 + key.size())) + key;
  QByteArray list;
  for (const TMp4KeyedItem& item : Items) list += item.Raw.isEmpty() ? RenderItem(item.Index, item.Values) : item.Raw;
  return AtomBytes("keys", keys) + AtomBytes("ilst", list);
}

namespace {
TMp4KeyedList ReadKeyedListAt(TFileSource& file, const QByteArrayList& path) {
  TMp4KeyedList found;
  const std::vector<TMp4Atom> children = Mp4ChildrenAt(file, path);
  const auto child = [&](const char* type) {
    return std::find_if(children.begin(), children.end(), [&](const TMp4Atom& atom) { return atom.type == type; });
  };
  const auto handler = child("hdlr"), keys = child("keys"), list = child("ilst");
  if (handler == children.end() || file.ReadAt(handler->Body() + 8, 4) != "mdta" || keys == children.end()) return found;
  found.Found = true;
  found.Keys = ReadKeys(file, *keys);
  if (list == children.end()) return found;
  if (list->size > kMaxListBytes)
    throw TEngineError(QStringLiteral("The MP4 tag takes %1 bytes, more than the %2 MB Tagwright reads and writes")
                           .arg(list->size)
                           .arg(kMaxListBytes >> 20));
  for (qint64 pos = list->Body(); pos < list->End();) {
    if (found.Items.size() >= kMaxItems) throw Bad("more items than Tagwright reads");
    const QByteArray head = file.ReadAt(pos, 8);
    const qint64 size = head.size() == 8 ? qFromBigEndian<quint32>(head.constData()) : 0;
    if (size < 8 || size > list->End() - pos) throw Bad("an item runs past the list");
    const TMp4Atom item{head.mid(4, 4), pos, 8, size};
    found.Items.push_back({file.ReadAt(pos, size), qFromBigEndian<quint32>(head.constData() + 4), ItemValues(file, item)});
    pos += size;
  }
  return found;
}
}  // namespace

TMp4KeyedList ReadMp4KeyedList(TFileSource& file) {
  TMp4KeyedList found = ReadKeyedListAt(file, {"moov", "udta", "meta"});
  if (found.Found) return found;
  found = ReadKeyedListAt(file, {"moov", "meta"});
  found.InMovie = found.Found;
  return found;
}

void PlaceMp4KeyedList(const QString& path, const QByteArray& keysAndList) {
  TFileSource copy(path);
  const std::vector<TMp4Atom> children = Mp4ChildrenAt(copy, {"moov", "udta", "meta"});
  auto keys = std::find_if(children.begin(), children.end(), [](const TMp4Atom& atom) { return atom.type == "keys"; });
  if (keys == children.end()) throw Bad("the keys atom is gone after the save");
  // The keys atom, the list and the free atoms around them: the room to lay them out in.
  auto last = keys;
  bool list = false;
  while (std::next(last) != children.end() && (std::next(last)->type == "free" || std::next(last)->type == "ilst")) {
    ++last;
    list = list || last->type == "ilst";
  }
  if (!list) throw Bad("the item list does not follow the keys");
  const qint64 room = last->End() - keys->pos;
  const qint64 left = room - keysAndList.size();
  if (left != 0 && left < 8) throw Bad("there is no room for the keys");
  const QByteArray bytes = keysAndList + (left > 0 ? AtomBytes("free", QByteArray(left - 8, '\0')) : QByteArray());
  TFile file(path);
  if (!file.Open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file.seek(keys->pos) || file.write(bytes) != bytes.size())
    throw TEngineError(file.errorString());
  file.close();
  if (file.error() != QFileDevice::NoError) throw TEngineError(file.errorString());
}
