/*
 * Checks an MP4 file's atom tree before a tag is written, and compares the media data of two
 * files. ReadAtom parses one atom header at an offset and throws TEngineError for a header that is
 * cut short or runs past its parent. Walk recurses through known container atoms: it refuses
 * fragmented files and checks each chunk-offset table and each item list. CheckMp4TagBounds
 * follows only the moov/udta/meta/ilst path to bound the tag's byte size and item count. MediaData
 * lists the top-level mdat atoms, which Mp4MediaRanges reports and CompareMp4Payload passes
 * pairwise to CompareRanges.
 */
#include "Mp4Atoms.h"

#include "EngineError.h"
#include "FileReader.h"
#include "SafeRewrite.h"

#include <QtEndian>
#include <vector>

namespace {
// One atom's place in the file: pos is the offset of its header, header is 8 or 16 bytes, and size
// counts header and body together, so Body() is where the body starts and End() is the offset just
// past the atom.
struct Atom {
  QByteArray type;
  qint64 pos = 0, header = 0, size = 0;
  qint64 Body() const { return pos + header; }
  qint64 End() const { return pos + size; }
};

TEngineError Damaged(const QString& detail) {
  return TEngineError(QStringLiteral("The MP4 file's structure is damaged (%1); it is left as it is").arg(detail));
}

Atom ReadAtom(TFileSource& file, qint64 pos, qint64 end) {
  const QByteArray head = file.ReadAt(pos, 16);
  if (end - pos < 8 || head.size() < 8) throw Damaged(QStringLiteral("an atom header is cut short"));
  // The first four bytes are the big-endian size and the next four the type; e.g. bytes 00 00 00
  // 20 followed by "ftyp" at offset 0 give an ftyp atom of 32 bytes ending at offset 32.
  Atom atom{head.mid(4, 4), pos, 8, qFromBigEndian<quint32>(head.constData())};
  // A size of 1 means a 64-bit size follows the type, so the header grows to 16 bytes; a size of 0
  // stretches the atom to its parent's end.
  if (atom.size == 1) {
    if (head.size() < 16) throw Damaged(QStringLiteral("an atom header is cut short"));
    atom.header = 16;
    atom.size = qint64(qFromBigEndian<quint64>(head.constData() + 8));
  } else if (atom.size == 0) {
    atom.size = end - pos;  // to the end of its parent
  }
  // A size smaller than its own header, including a 64-bit size that turns negative as qint64, is
  // refused, and so is one running past end; every caller's loop therefore moves strictly forward
  // inside the parent.
  if (atom.size < atom.header || atom.size > end - pos)
    throw Damaged(QStringLiteral("the atom \"%1\" runs past its parent").arg(QString::fromLatin1(atom.type)));
  return atom;
}

// Walk descends into the listed atoms and into every child of ilst, since each metadata item is
// itself a box of data atoms.
bool IsContainer(const QByteArray& type, const QByteArray& parent) {
  static const QByteArrayList containers = {"moov", "trak", "mdia", "minf", "stbl", "udta", "meta",
                                            "ilst", "edts", "dinf", "mvex"};
  return containers.contains(type) || parent == "ilst";  // every metadata item holds data atoms
}

void CheckChunkOffsets(TFileSource& file, const Atom& atom) {
  // stco entries are 32-bit offsets and co64 entries are 64-bit; the body starts with 4 bytes of
  // version and flags, then a 32-bit entry count.
  const int entry = atom.type == "co64" ? 8 : 4;
  const QByteArray head = file.ReadAt(atom.Body(), 8);
  if (head.size() < 8) throw Damaged(QStringLiteral("a chunk-offset table is cut short"));
  const qint64 count = qFromBigEndian<quint32>(head.constData() + 4);
  // The count must fit the body after those 8 bytes; e.g. an stco atom of size 28 has room for (28
  // - 8 - 8) / 4 = 3 entries, so a count of 4 is refused.
  if (count > (atom.size - atom.header - 8) / entry)
    throw Damaged(QStringLiteral("a chunk-offset table has more entries than its atom holds"));
}

// TagLib holds every item of the tag in memory several times over while it saves, about 2 KB
// for each small item and five copies of a large one: these bounds keep a read or a save under
// about 200 MB whatever the file holds (measured: 33 MB for 10,000 items, 158 MB for a 30 MB cover).
constexpr qint64 kMaxItems = 10'000;
// 32 << 20 is 32 MB, measured over the whole ilst atom including its header.
constexpr qint64 kMaxItemListBytes = 32 << 20;

void CheckItemList(TFileSource& file, const Atom& list) {
  if (list.size > kMaxItemListBytes)
    throw TEngineError(QStringLiteral("The MP4 tag takes %1 bytes, more than the %2 MB Tagwright reads and writes")
                           .arg(list.size)
                           .arg(kMaxItemListBytes >> 20));
  qint64 count = 0;
  // Counts ilst's children by stepping from atom to atom; ReadAtom throws for a child that
  // overruns the list, and counting stops at the 10,001st item.
  for (qint64 pos = list.Body(); pos < list.End(); pos = ReadAtom(file, pos, list.End()).End())
    if (++count > kMaxItems)
      throw TEngineError(QStringLiteral("The MP4 tag holds more than %1 items, more than Tagwright reads and writes")
                             .arg(kMaxItems));
}

void Walk(TFileSource& file, qint64 pos, qint64 end, const QByteArray& parent, int depth) {
  // Depth 0 is the file's top level; the cap bounds recursion whatever nesting the file declares.
  if (depth > 16) throw Damaged(QStringLiteral("atoms are nested too deeply"));
  while (pos < end) {
    const Atom atom = ReadAtom(file, pos, end);
    if (atom.type == "moof") throw TEngineError(QStringLiteral("Fragmented MP4 files are not supported for writing"));
    if (atom.type == "stco" || atom.type == "co64") CheckChunkOffsets(file, atom);
    if (atom.type == "ilst") CheckItemList(file, atom);
    if (IsContainer(atom.type, parent)) {
      // A meta atom of exactly 8 bytes puts body past its end, so descent is skipped; with 12
      // bytes body equals End and the inner walk does nothing.
      const qint64 body = atom.Body() + (atom.type == "meta" ? 4 : 0);  // meta has version and flags
      if (body <= atom.End()) Walk(file, body, atom.End(), atom.type, depth + 1);
    }
    pos = atom.End();
  }
}

// Only top-level mdat atoms are listed, in file order.
std::vector<Atom> MediaData(TFileSource& file) {
  std::vector<Atom> media;
  for (qint64 pos = 0; pos < file.Size();) {
    const Atom atom = ReadAtom(file, pos, file.Size());
    if (atom.type == "mdat") media.push_back(atom);
    pos = atom.End();
  }
  return media;
}
}  // namespace

// Reads only the atoms on the path to ilst: at each level it scans siblings for the next type,
// then narrows pos and end to that atom's body.
void CheckMp4TagBounds(TFileSource& file) {
  // Only where TagLib looks for the tag: moov/udta/meta/ilst.
  const QByteArrayList path = {"moov", "udta", "meta", "ilst"};
  qint64 pos = 0, end = file.Size();
  for (const QByteArray& type : path) {
    Atom found;
    for (; pos < end; pos = found.End()) {
      found = ReadAtom(file, pos, end);
      if (found.type == type) break;
    }
    // Leaving the loop without a break means this level lacks the type, so the file holds no tag
    // to bound.
    if (pos >= end) return;  // no tag
    if (type == "ilst") return CheckItemList(file, found);
    pos = found.Body() + (type == "meta" ? 4 : 0);
    end = found.End();
  }
}

// Walks the whole atom tree from offset 0 and throws TEngineError on the first problem it meets.
void CheckMp4Atoms(const QString& fileName) {
  TFileSource file(fileName);
  Walk(file, 0, file.Size(), QByteArray(), 0);
}

std::vector<std::pair<qint64, qint64>> Mp4MediaRanges(TFileSource& file) {
  std::vector<std::pair<qint64, qint64>> ranges;
  // Each range is an mdat body as offset and length, without its 8- or 16-byte header.
  for (const Atom& atom : MediaData(file)) ranges.emplace_back(atom.Body(), atom.size - atom.header);
  return ranges;
}

// Throws when the files hold different counts of mdat atoms or any pair differs in body length;
// bodies are paired in order, so an mdat may sit at another offset in the copy.
void CompareMp4Payload(const QString& original, const QString& copy) {
  TFileSource a(original), b(copy);
  const std::vector<Atom> left = MediaData(a), right = MediaData(b);
  const TEngineError differs(QStringLiteral("the audio of the new file differs"));
  if (left.size() != right.size()) throw differs;
  for (size_t i = 0; i < left.size(); ++i) {
    const qint64 length = left[i].size - left[i].header;
    if (length != right[i].size - right[i].header) throw differs;
    CompareRanges(a.File(), left[i].Body(), b.File(), right[i].Body(), length, QStringLiteral("the audio of the new file"));
  }
}
