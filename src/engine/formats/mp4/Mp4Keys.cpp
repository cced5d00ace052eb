#include "Mp4Keys.h"

#include "EngineError.h"
#include "FileReader.h"
#include "Mp4Atoms.h"
#include "NativeFile.h"

#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <QtEndian>

namespace {
const QByteArray kQuickTimePrefix = "com.apple.quicktime.";

QByteArray Be32(quint32 value) {
  QByteArray out;
  AppendBigEndian32(out, value);
  return out;
}

// The size counts the 8-byte header: a 4-byte body gives an atom of 12 bytes.
QByteArray AtomBytes(const QByteArray& type, const QByteArray& body) { return Be32(quint32(8 + body.size())) + type + body; }

TEngineError Bad(const char* what) {
  return TEngineError(QStringLiteral("The MP4 file's metadata keys are damaged (%1)").arg(QLatin1String(what)));
}

// A data atom's value as text: UTF-8, UTF-16 and the integer types; nothing for the rest.
QString DataText(quint32 type, const QByteArray& value) {
  // Type 1 is UTF-8, 2 is UTF-16 big-endian, 21 a signed and 22 an unsigned big-endian integer of
  // 1 to 8 bytes.
  if (type == 1) return QString::fromUtf8(value);
  if (type == 2) return QStringDecoder(QStringDecoder::Utf16BE).decode(value);
  if ((type == 21 || type == 22) && !value.isEmpty() && value.size() <= 8) {
    quint64 number = 0;
    for (char byte : value) number = (number << 8) | uchar(byte);
    // Sign extension for short signed values: one byte 0xFF reads as 255, minus 256 gives -1 once
    // cast to qint64; an 8-byte value is already two's complement as a whole.
    if (type == 21 && (uchar(value[0]) & 0x80) && value.size() < 8) number -= quint64(1) << (8 * value.size());
    return type == 21 ? QString::number(qint64(number)) : QString::number(number);
  }
  return {};
}

// Walks the item's child atoms; only "data" atoms of at least 16 bytes (header, type word, locale)
// count, and values with no text (other types, empty strings) are dropped.
QStringList ItemValues(TFileSource& file, const TMp4Atom& item) {
  QStringList values;
  for (qint64 pos = item.Body(); pos < item.End();) {
    const QByteArray head = file.ReadAt(pos, 8);
    if (head.size() < 8) throw Bad("an item is cut short");
    const qint64 size = qFromBigEndian<quint32>(head.constData());
    if (size < 8 || size > item.End() - pos) throw Bad("a value runs past its item");
    if (head.mid(4, 4) == "data" && size >= 16) {
      const QByteArray data = file.ReadAt(pos + 8, size - 8);
      // The type is the low 24 bits of the first word; the value starts after the 4-byte locale.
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
  // Each key takes at least 8 bytes (size and namespace), so a larger count cannot fit; this
  // bounds the loop before reading.
  if (count > quint32(body.size() / 8)) throw Bad("more keys than the atom holds");
  QByteArrayList names;
  for (quint32 i = 0; i < count; ++i) {
    const quint32 size = cursor.ReadU32BE("a key size");
    // Below 8 a key has no namespace, and size - 4 would read fewer than its namespace.
    if (size < 8) throw Bad("a key is too small");
    // Stored without its size: namespace then name, as in "mdtatitle".
    names << cursor.Read(size - 4, "a key");
  }
  return names;
}

// The item atom's type is its key index in big-endian; each value becomes a UTF-8 data atom (type
// 1) with locale 0.
QByteArray RenderItem(quint32 index, const QStringList& values) {
  QByteArray data;
  for (const QString& value : values) data += AtomBytes("data", Be32(1) + Be32(0) + value.toUtf8());
  return AtomBytes(Be32(index), data);
}
}  // namespace

int TMp4KeyedList::Find(const QString& name) const {
  for (size_t i = 0; i < Items.size(); ++i) {
    // Items whose index is 0 or past the keys match no name.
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
  // Once true, Changed stays true; removing a name that is not there changes nothing.
  Changed = Changed || found >= 0 || !values.isEmpty();
  if (found >= 0 && values.isEmpty()) {
    Items.erase(Items.begin() + found);
  } else if (found >= 0) {
    Items[size_t(found)].Values = values;
    // An empty Raw makes RenderList lay the item out from Values.
    Items[size_t(found)].Raw.clear();
  } else if (!values.isEmpty()) {
    // A new key follows the file's own style of names.
    const bool apple = std::any_of(Keys.begin(), Keys.end(), [](const QByteArray& key) { return key.mid(4).startsWith(kQuickTimePrefix); });
    // With a key "mdtacom.apple.quicktime.title" present, Set("artist") adds
    // "mdtacom.apple.quicktime.artist"; the new index is the key count after the append, since
    // indices are 1-based.
    Keys << "mdta" + (apple ? kQuickTimePrefix : QByteArray()) + name.toUtf8();
    Items.push_back({QByteArray(), quint32(Keys.size()), values});
  }
}

QByteArray TMp4KeyedList::RenderKeys() const {
  // Version and flags 0, then the count; each key's size adds its own 4 bytes.
  QByteArray keys = Be32(0) + Be32(quint32(Keys.size()));
  for (const QByteArray& key : Keys) keys += Be32(quint32(4 + key.size())) + key;
  return AtomBytes("keys", keys);
}

QByteArray TMp4KeyedList::RenderList() const {
  QByteArray list;
  // Unchanged items go out byte for byte as read.
  for (const TMp4KeyedItem& item : Items) list += item.Raw.isEmpty() ? RenderItem(item.Index, item.Values) : item.Raw;
  return AtomBytes("ilst", list);
}

QByteArrayList TMp4KeyedList::MetaPath() const {
  return InMovie ? QByteArrayList{"moov", "meta"} : QByteArrayList{"moov", "udta", "meta"};
}

namespace {
TMp4KeyedList ReadKeyedListAt(TFileSource& file, const QByteArrayList& path) {
  TMp4KeyedList found;
  const std::vector<TMp4Atom> children = Mp4ChildrenAt(file, path);
  const auto child = [&](const char* type) {
    return std::find_if(children.begin(), children.end(), [&](const TMp4Atom& atom) { return atom.type == type; });
  };
  const auto handler = child("hdlr"), keys = child("keys"), list = child("ilst");
  // In a hdlr body the handler type follows the version/flags and pre-defined words; without
  // "mdta" or a keys atom the list stays not found.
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
    // The item's index is its atom type read as a big-endian number; Raw keeps the whole atom.
    found.Items.push_back({file.ReadAt(pos, size), qFromBigEndian<quint32>(head.constData() + 4), ItemValues(file, item)});
    pos += size;
  }
  return found;
}
}  // namespace

// The list in moov/udta/meta wins; InMovie is set only when moov/meta holds it, and neither place
// leaves Found and InMovie false.
TMp4KeyedList ReadMp4KeyedList(TFileSource& file) {
  TMp4KeyedList found = ReadKeyedListAt(file, {"moov", "udta", "meta"});
  if (found.Found) return found;
  found = ReadKeyedListAt(file, {"moov", "meta"});
  found.InMovie = found.Found;
  return found;
}

// Compares keys, then indices and values item by item; Raw bytes are not compared, so rewritten
// items may differ in layout.
void CheckMp4KeyedList(TFileSource& file, const TMp4KeyedList& list) {
  const TMp4KeyedList written = ReadMp4KeyedList(file);
  bool same = written.Found == list.Found && written.InMovie == list.InMovie && written.Keys == list.Keys &&
              written.Items.size() == list.Items.size();
  for (size_t i = 0; same && i < list.Items.size(); ++i)
    same = written.Items[i].Index == list.Items[i].Index && written.Items[i].Values == list.Items[i].Values;
  if (!same) throw Bad("they read back otherwise after the save");
}

namespace {
// Keys and list at their bounds plus 1 MB for the meta's other children.
constexpr qint64 kMaxMetaBytes = kMaxKeysBytes + kMaxListBytes + (1 << 20);
constexpr qint64 kStandInOverhead = 8 + 16;  // the item's and its data atom's headers

// The first atom of the path's last type among its parent's children; the path is taken by value
// because takeLast shortens it.
std::optional<TMp4Atom> AtomAt(TFileSource& file, QByteArrayList path) {
  const QByteArray type = path.takeLast();
  for (const TMp4Atom& atom : Mp4ChildrenAt(file, path))
    if (atom.type == type) return atom;
  return std::nullopt;
}

// The meta atom at `path` again, `size` bytes long: its children in their order with the list's
// keys atom and item list in the place of the old ones, and the room its free atoms and `size`
// leave as one free atom behind the item list. With no size, as short as it can be.
QByteArray RenderKeyedMeta(TFileSource& file, const QByteArrayList& path, const TMp4KeyedList& list, qint64 size = 0) {
  const std::optional<TMp4Atom> meta = AtomAt(file, path);
  // The rendered meta always gets an 8-byte header, so a 64-bit-size meta would not fill the same
  // room.
  if (!meta || meta->header != 8) throw Bad("the metadata atom is not where it was read");
  if (meta->size > kMaxMetaBytes) throw Bad("the metadata atom is too large");
  const std::vector<TMp4Atom> children = Mp4ChildrenAt(file, path);
  const qint64 first = children.empty() ? meta->End() : children.front().pos;
  QByteArray body = file.ReadAt(meta->Body(), first - meta->Body());  // version and flags, where it has them
  qsizetype behindList = -1;
  for (const TMp4Atom& child : children) {
    if (child.type == "keys") {
      body += list.RenderKeys();
    } else if (child.type == "ilst" && behindList < 0) {
      body += list.RenderList();
      behindList = body.size();
    } else if (child.type != "free" && child.type != "ilst") {
      body += file.ReadAt(child.pos, child.size);
    }
  }
  // A meta without an item list gets the list at its end.
  if (behindList < 0) {
    body += list.RenderList();
    behindList = body.size();
  }
  // A free atom needs at least its 8-byte header: with size 1000 and a body of 980, 12 bytes are
  // left and become a free atom with 4 zero bytes; 5 left would raise.
  const qint64 left = size == 0 ? 0 : size - 8 - body.size();
  if (left < 0 || (left > 0 && left < 8)) throw Bad("there is no room for the keys");
  if (left > 0) body.insert(behindList, AtomBytes("free", QByteArray(left - 8, '\0')));
  return AtomBytes("meta", body);
}

// One change to a span of the file: `length` bytes at `pos` become `bytes`.
struct TSpanEdit {
  qint64 pos, length;
  QByteArray bytes;
  qint64 End() const { return pos + length; }
};

TSpanEdit NewSize(const TMp4Atom& atom, qint64 size) {
  // An 8-byte header holds a 32-bit size at pos; otherwise the 64-bit size sits after the type, at
  // pos + 8.
  if (atom.header == 8) return {atom.pos, 4, Be32(quint32(size))};
  QByteArray large;
  AppendBigEndian32(large, quint32(quint64(size) >> 32));
  AppendBigEndian32(large, quint32(size));
  return {atom.pos + 8, 8, large};
}

// The stand-in item in the usual list, and the edits that take it out of the list and its parents.
std::vector<TSpanEdit> TakeStandIn(TFileSource& file, qint64& room) {
  const QByteArrayList list = {"moov", "udta", "meta", "ilst"};
  const std::vector<TMp4Atom> items = Mp4ChildrenAt(file, list);
  const auto standIn = std::find_if(items.begin(), items.end(), [](const TMp4Atom& item) { return item.type == kMp4RoomItem; });
  if (standIn == items.end()) return {};
  room += standIn->size;
  std::vector<TSpanEdit> edits = {{standIn->pos, standIn->size, {}}};
  for (qsizetype depth = 2; depth <= list.size(); ++depth) {
    const std::optional<TMp4Atom> parent = AtomAt(file, list.first(depth));
    if (!parent) throw Bad("the room for the keys is gone after the save");
    edits.push_back(NewSize(*parent, parent->size - standIn->size));
  }
  return edits;
}

void WriteAt(const QString& path, qint64 pos, const QByteArray& bytes) {
  TFile file(path);
  // Overwrites in place without truncating; errors are checked again after close.
  if (!file.Open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file.seek(pos) || file.write(bytes) != bytes.size())
    throw TEngineError(file.errorString());
  file.close();
  if (file.error() != QFileDevice::NoError) throw TEngineError(file.errorString());
}
}  // namespace

qint64 Mp4KeyedRoomText(TFileSource& file, const TMp4KeyedList& list) {
  if (!list.InMovie) return std::max<qint64>(1, list.RenderedSize() + 8 - kStandInOverhead - 8);
  const std::optional<TMp4Atom> meta = AtomAt(file, list.MetaPath());
  const qint64 growth = RenderKeyedMeta(file, list.MetaPath(), list).size() - (meta ? meta->size : 0);
  if (growth == 0 || growth <= -8) return 0;
  return std::max<qint64>(1, growth + 8 - kStandInOverhead);
}

void PlaceMp4KeyedList(const QString& path, const TMp4KeyedList& list) {
  TFileSource copy(path);
  const std::optional<TMp4Atom> meta = AtomAt(copy, list.MetaPath());
  if (!meta) throw Bad("the keys are gone after the save");
  qint64 room = meta->size;
  std::vector<TSpanEdit> edits;
  if (list.InMovie) edits = TakeStandIn(copy, room);
  edits.push_back({meta->pos, meta->size, RenderKeyedMeta(copy, list.MetaPath(), list, room)});
  // Both metas are children of moov (or one of them is the span): what lies between them moves
  // inside moov and keeps its chunk offsets.
  std::sort(edits.begin(), edits.end(), [](const TSpanEdit& a, const TSpanEdit& b) { return a.pos > b.pos; });
  const qint64 from = edits.back().pos;
  const qint64 to = std::max_element(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.End() < b.End(); })->End();
  // Bounds the bytes read into memory for the span.
  if (to - from > kMaxMetaBytes * 2) throw Bad("the keys lie too far from the usual tag");
  QByteArray span = copy.ReadAt(from, to - from);
  const qint64 length = span.size();
  for (const TSpanEdit& edit : edits) span.replace(edit.pos - from, edit.length, edit.bytes);
  // A span of unchanged length leaves every byte outside it, and so the chunk offsets, where they
  // were.
  if (span.size() != length) throw Bad("the room for the keys does not match");
  WriteAt(path, from, span);
}
