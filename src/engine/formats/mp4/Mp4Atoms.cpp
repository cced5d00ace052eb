#include "Mp4Atoms.h"

#include "EngineError.h"
#include "FileReader.h"
#include "SafeRewrite.h"
#include "TagBounds.h"

#include <QByteArrayView>
#include <QtEndian>
#include <vector>

namespace {
using Atom = TMp4Atom;

QString TypeName(const QByteArray& type) {
  QString name = QString::fromLatin1(type);
  for (QChar& c : name)
    if (!c.isPrint()) c = u'?';
  return name;
}

TEngineError Damaged(const QString& detail) {
  return TEngineError(QStringLiteral("The MP4 file's structure is damaged (%1); it is left as it is").arg(detail));
}

// A size of 0 (to the end of the file) is allowed only for the last top-level atom: TagLib takes
// it to the end of the file wherever it stands, and so loses every atom behind it.
Atom ReadAtom(TFileSource& file, qint64 pos, qint64 end, bool topLevel = false) {
  char head[16];
  const qint64 got = file.Peek(pos, head, sizeof head);
  if (end - pos < 8 || got < 8) throw Damaged(QStringLiteral("an atom header is cut short"));
  Atom atom{QByteArray(head + 4, 4), pos, 8, qFromBigEndian<quint32>(head)};
  if (atom.size == 1) {
    if (got < 16) throw Damaged(QStringLiteral("an atom header is cut short"));
    atom.header = 16;
    atom.size = qint64(qFromBigEndian<quint64>(head + 8));
  } else if (atom.size == 0) {
    if (!topLevel) throw Damaged(QStringLiteral("the atom \"%1\" has no size").arg(TypeName(atom.type)));
    atom.size = end - pos;
  }
  if (atom.size < atom.header || atom.size > end - pos)
    throw Damaged(QStringLiteral("the atom \"%1\" runs past its parent").arg(TypeName(atom.type)));
  return atom;
}

// Where a meta atom's children start: behind its version and flags, or right at its body in the
// QuickTime form older writers use, whose first child's type then follows the first 4 bytes.
qint64 MetaChildren(TFileSource& file, const Atom& meta) {
  static const QByteArrayList firstChildren = {"hdlr", "ilst", "keys", "mhdr", "ctry", "lang", "free"};
  const QByteArray head = file.ReadAt(meta.Body(), 8);
  return meta.Body() + (head.size() == 8 && firstChildren.contains(head.mid(4, 4)) ? 0 : 4);
}

// Where a container's children start: "stsd" has version, flags and an entry count first.
qint64 ChildrenStart(TFileSource& file, const Atom& atom) {
  return atom.type == "meta" ? MetaChildren(file, atom) : atom.Body() + (atom.type == "stsd" ? 8 : 0);
}

// Every atom TagLib reads children from, and more: a chunk-offset table TagLib finds inside one
// (even inside a sample description) is checked before TagLib walks its entries.
bool IsContainer(const QByteArray& type, const QByteArray& parent) {
  static const QByteArrayList containers = {"moov", "trak", "mdia", "minf", "stbl", "udta", "meta", "ilst",
                                            "edts", "dinf", "mvex", "stsd", "moof", "traf"};
  return containers.contains(type) || parent == "ilst";  // every metadata item holds data atoms
}

void CheckChunkOffsets(TFileSource& file, const Atom& atom) {
  const int entry = atom.type == "co64" ? 8 : 4;
  const QByteArray head = file.ReadAt(atom.Body(), 8);
  if (head.size() < 8) throw Damaged(QStringLiteral("a chunk-offset table is cut short"));
  const qint64 count = qFromBigEndian<quint32>(head.constData() + 4);
  if (count > (atom.size - atom.header - 8) / entry)
    throw Damaged(QStringLiteral("a chunk-offset table has more entries than its atom holds"));
}

// The children of [pos, end) of one type (of every type for a null one), in order.
std::vector<Atom> Children(TFileSource& file, qint64 pos, qint64 end, const QByteArray& type) {
  std::vector<Atom> found;
  for (qint64 count = 1; pos < end; ++count) {
    TagBounds::CheckCount(count, TagBounds::kMaxItems, QStringLiteral("The MP4 file's atom tree"));
    const Atom atom = ReadAtom(file, pos, end);
    if (type.isNull() || atom.type == type) found.push_back(atom);
    pos = atom.End();
  }
  return found;
}

std::vector<Atom> Descend(TFileSource& file, const std::vector<Atom>& parents, const QByteArray& type) {
  std::vector<Atom> found;
  for (const Atom& parent : parents) {
    for (const Atom& child : Children(file, ChildrenStart(file, parent), parent.End(), type)) found.push_back(child);
  }
  return found;
}

// TagLib holds every item of the tag in memory several times over while it saves, about 2 KB
// for each small item and five copies of a large one: these bounds keep a read or a save under
// about 200 MB whatever the file holds (measured: 33 MB for 10,000 items, 158 MB for a 30 MB cover).

}  // namespace

void CheckMp4ItemList(TFileSource& file, const TMp4Atom& list) {
  if (list.size > kMaxMp4TagBytes)
    throw TEngineError(QStringLiteral("The MP4 tag takes %1 bytes, more than the %2 MB Tagwright reads and writes")
                           .arg(list.size)
                           .arg(kMaxMp4TagBytes >> 20));
  qint64 count = 0;
  for (qint64 pos = list.Body(); pos < list.End(); pos = ReadAtom(file, pos, list.End()).End())
    if (++count > kMaxMp4Items)
      throw TEngineError(QStringLiteral("The MP4 tag holds more than %1 items, more than Tagwright reads and writes")
                             .arg(kMaxMp4Items));
}

namespace {
void Walk(TFileSource& file, qint64 pos, qint64 end, const QByteArray& parent, int depth, qint64& atoms) {
  if (depth > 16) throw Damaged(QStringLiteral("atoms are nested too deeply"));
  while (pos < end) {
    TagBounds::CheckCount(++atoms, TagBounds::kMaxItems, QStringLiteral("The MP4 file's atom tree"));
    const Atom atom = ReadAtom(file, pos, end, depth == 0);
    if (atom.type == "moof") throw TEngineError(QStringLiteral("Fragmented MP4 files are not supported for writing"));
    if (atom.type == "stco" || atom.type == "co64") CheckChunkOffsets(file, atom);
    if (atom.type == "ilst") CheckMp4ItemList(file, atom);
    if (IsContainer(atom.type, parent)) {
      const qint64 body = ChildrenStart(file, atom);
      if (body <= atom.End()) Walk(file, body, atom.End(), atom.type, depth + 1, atoms);
    }
    pos = atom.End();
  }
}

// The top-level atoms as a reader takes them: a file cut short or with bytes appended behind its
// movie (a download cut off, an ID3v1 block) keeps its tags readable. The walk stops at the first
// atom behind moov that does not fit, and an mdat cut short counts up to the end of the file. A
// save walks the strict way (CheckMp4Atoms) and refuses such a file.
std::vector<Atom> TopLevel(TFileSource& file) {
  std::vector<Atom> atoms;
  bool movie = false;
  for (qint64 pos = 0; pos < file.Size();) {
    try {
      atoms.push_back(ReadAtom(file, pos, file.Size(), true));
    } catch (const TEngineError&) {
      if (!movie) throw;
      const QByteArray head = file.ReadAt(pos, 8);
      if (head.size() == 8 && head.mid(4, 4) == "mdat") atoms.push_back({"mdat", pos, 8, file.Size() - pos});
      break;
    }
    movie = movie || atoms.back().type == "moov";
    pos = atoms.back().End();
  }
  return atoms;
}

std::vector<Atom> TopLevel(TFileSource& file, const QByteArray& type) {
  std::vector<Atom> found;
  for (const Atom& atom : TopLevel(file))
    if (atom.type == type) found.push_back(atom);
  return found;
}

std::vector<Atom> MediaData(TFileSource& file) { return TopLevel(file, "mdat"); }
}  // namespace

void CheckMp4TagBounds(TFileSource& file) {
  // Only where TagLib looks for the tag: moov/udta/meta/ilst.
  std::vector<Atom> atoms = TopLevel(file, "moov");
  for (const char* type : {"udta", "meta", "ilst"}) atoms = Descend(file, atoms, type);
  if (!atoms.empty()) CheckMp4ItemList(file, atoms.front());
}

namespace {

class TBitReader {
public:
  explicit TBitReader(QByteArrayView bytes) : FBytes(bytes) {}
  qint64 Left() const { return FBytes.size() * 8 - FBit; }
  quint32 Take(int count) {  // 0 past the end, which Left() tells
    quint32 value = 0;
    for (int i = 0; i < count; ++i, ++FBit)
      value = (value << 1) | (FBit < FBytes.size() * 8 ? (uchar(FBytes[FBit / 8]) >> (7 - FBit % 8)) & 1 : 0);
    return value;
  }

private:
  QByteArrayView FBytes;
  qint64 FBit = 0;
};

int AacSampleRate(TBitReader& bits) {
  static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                   16000, 12000, 11025, 8000,  7350};
  const quint32 index = bits.Take(4);
  if (index == 15) return int(bits.Take(24));
  return index < std::size(kRates) ? kRates[index] : 0;
}

// The output rate of an AudioSpecificConfig that signals SBR, explicitly (object type 5 or 29)
// or behind the core's config (the sync extension 0x2b7); 0 when it signals none.
int SbrOutputRate(QByteArrayView config) {
  TBitReader bits(config);
  quint32 objectType = bits.Take(5);
  if (objectType == 31) objectType = 32 + bits.Take(6);
  AacSampleRate(bits);
  const quint32 channels = bits.Take(4);
  if (objectType == 5 || objectType == 29) return AacSampleRate(bits);
  if (objectType != 2 || channels == 0) return 0;  // only the plain AAC-LC layout is walked
  bits.Take(1);                    // frame length flag
  if (bits.Take(1)) bits.Take(14);  // core coder delay
  bits.Take(1);                    // extension flag
  if (bits.Left() < 16 || bits.Take(11) != 0x2b7 || bits.Take(5) != 5 || !bits.Take(1)) return 0;
  return AacSampleRate(bits);
}

// The DecoderSpecificInfo (the AudioSpecificConfig) inside an esds box's descriptors.
QByteArray DecoderSpecificInfo(const QByteArray& esds) {
  TByteCursor cursor(esds, QStringLiteral("the esds box"));
  cursor.Skip(4, "version and flags");
  const auto descriptor = [&](quint8& tag) {
    tag = quint8(cursor.Read(1, "a descriptor tag").at(0));
    qint64 size = 0;
    for (int i = 0; i < 4; ++i) {
      const quint8 byte = quint8(cursor.Read(1, "a descriptor size").at(0));
      size = (size << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) break;
    }
    return size;
  };
  quint8 tag = 0;
  descriptor(tag);
  if (tag != 0x03) return {};
  cursor.Skip(2, "the ES id");
  const quint8 flags = quint8(cursor.Read(1, "the ES flags").at(0));
  if (flags & 0x80) cursor.Skip(2, "the stream dependence");
  if (flags & 0x40) cursor.Skip(quint8(cursor.Read(1, "a URL length").at(0)), "a URL");
  if (flags & 0x20) cursor.Skip(2, "the OCR stream");
  descriptor(tag);
  if (tag != 0x04) return {};
  cursor.Skip(13, "the decoder config");
  const qint64 size = descriptor(tag);
  return tag == 0x05 ? cursor.Read(std::min<qint64>(size, cursor.Remaining()), "the decoder info") : QByteArray();
}

// What the codec's own configuration box says, where it says more than the entry.
void ReadCodecBox(const QByteArray& type, const QByteArray& box, TMp4AudioEntry& entry) {
  const auto* b = reinterpret_cast<const uchar*>(box.constData());
  if (type == "alac" && box.size() >= 28) {  // version and flags, then ALACSpecificConfig
    entry.Bits = b[9];
    entry.Channels = b[13];
    entry.SampleRate = int(qFromBigEndian<quint32>(b + 24));
  } else if (type == "dOps" && box.size() >= 2) {
    entry.Channels = b[1];
    entry.SampleRate = 48000;  // Opus always decodes at 48 kHz
  } else if (type == "dfLa" && box.size() >= 4 + 4 + 18) {  // version and flags, block header, STREAMINFO
    const uchar* info = b + 8;
    entry.SampleRate = int((quint32(info[10]) << 12) | (quint32(info[11]) << 4) | (info[12] >> 4));
    entry.Channels = ((info[12] >> 1) & 0x07) + 1;
    entry.Bits = (((info[12] & 0x01) << 4) | (info[13] >> 4)) + 1;
  } else if (type == "esds") {
    try {
      entry.OutputSampleRate = SbrOutputRate(DecoderSpecificInfo(box));
    } catch (const TEngineError&) {
      // a damaged descriptor tells nothing more than the entry
    }
  } else if (type == "dac3" && box.size() >= 2) {
    static constexpr int kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    const int acmod = (b[1] >> 3) & 0x07;
    entry.Channels = kChannels[acmod] + ((b[1] >> 2) & 0x01);
  }
}
}  // namespace

TMp4AudioEntry ReadMp4AudioEntry(TFileSource& file) {
  std::vector<Atom> atoms = TopLevel(file, "moov");
  for (const char* type : {"trak", "mdia", "minf", "stbl", "stsd"}) atoms = Descend(file, atoms, type);
  return ReadMp4AudioEntry(file, atoms);
}

TMp4AudioEntry ReadMp4AudioEntry(TFileSource& file, const std::vector<TMp4Atom>& sampleDescriptions) {
  static const QByteArrayList audioTypes = {"mp4a", "alac", "ac-3", "ec-3", "fLaC", "Opus"};
  for (const Atom& stsd : sampleDescriptions) {
    const qint64 entryPos = stsd.Body() + 8;  // version, flags and the entry count
    if (entryPos + 36 > stsd.End()) continue;
    const Atom entryAtom = ReadAtom(file, entryPos, stsd.End());
    if (!audioTypes.contains(entryAtom.type) || entryAtom.size < 36) continue;
    const QByteArray head = file.ReadAt(entryAtom.pos, 36);
    if (head.size() < 36) continue;
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    TMp4AudioEntry entry{entryAtom.type, qFromBigEndian<quint16>(h + 24), qFromBigEndian<quint16>(h + 26),
                         int(qFromBigEndian<quint32>(h + 32) >> 16)};
    const int version = qFromBigEndian<quint16>(h + 16);
    const qint64 boxes = entryAtom.pos + 36 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    for (qint64 pos = boxes; pos + 8 <= entryAtom.End();) {
      const Atom box = ReadAtom(file, pos, entryAtom.End());
      if (box.size - box.header <= 1024)  // configuration boxes are small
        ReadCodecBox(box.type, file.ReadAt(box.Body(), box.size - box.header), entry);
      pos = box.End();
    }
    return entry;
  }
  return {};
}

TMp4Atom ReadMp4Atom(TFileSource& file, qint64 pos, qint64 end) { return ReadAtom(file, pos, end); }

std::vector<TMp4Atom> Mp4TopLevel(TFileSource& file) { return TopLevel(file); }

std::vector<TMp4Atom> Mp4Children(TFileSource& file, const TMp4Atom& parent) {
  return Children(file, ChildrenStart(file, parent), parent.End(), QByteArray());
}

std::vector<TMp4Atom> Mp4ChildrenAt(TFileSource& file, const QByteArrayList& path) {
  std::vector<Atom> atoms = TopLevel(file, path.value(0));
  for (qsizetype i = 1; i < path.size() && !atoms.empty(); ++i) atoms = Descend(file, {atoms.front()}, path[i]);
  if (atoms.empty()) return {};
  std::vector<Atom> children;
  for (qint64 pos = ChildrenStart(file, atoms.front()); pos < atoms.front().End(); pos = children.back().End())
    children.push_back(ReadAtom(file, pos, atoms.front().End()));
  return children;
}

void CheckMp4Atoms(TFileSource& file) {
  qint64 atoms = 0;
  Walk(file, 0, file.Size(), QByteArray(), 0, atoms);
}

std::vector<std::pair<qint64, qint64>> Mp4MediaRanges(TFileSource& file) {
  std::vector<std::pair<qint64, qint64>> ranges;
  for (const Atom& atom : MediaData(file)) ranges.emplace_back(atom.Body(), atom.size - atom.header);
  return ranges;
}

void CompareMp4Payload(TFileSource& a, TFileSource& b) {
  const std::vector<Atom> left = MediaData(a), right = MediaData(b);
  const TEngineError differs(QStringLiteral("the audio of the new file differs"));
  if (left.size() != right.size()) throw differs;
  for (size_t i = 0; i < left.size(); ++i) {
    const qint64 length = left[i].size - left[i].header;
    if (length != right[i].size - right[i].header) throw differs;
    CompareRanges(a, left[i].Body(), b, right[i].Body(), length, QStringLiteral("the audio of the new file"));
  }
}
