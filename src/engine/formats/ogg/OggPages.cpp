/*
 * Reads, builds, rewrites and checks Ogg pages. ReadOggPage parses a page's 27-byte header and its
 * lacing values, and TOggPacketReader joins one logical stream's lacing runs into packets,
 * skipping other streams' pages and recording where each packet's bytes lie in the file.
 * PaginateOggPackets and SplitOggPages turn new packets back into separate pages.
 * ReplaceStreamPages, CopyOggPagesRenumbered and CompareOggPages write a rewrite through
 * TSafeRewrite and then check it, treating sequence numbers and checksums as the only bytes
 * allowed to differ. SetOggPageCRC runs last on each page built or renumbered here.
 */
#include "OggPages.h"

#include "SafeRewrite.h"

#include <QtEndian>
#include <array>

namespace {
const QString kNoPage = QStringLiteral("Invalid OGG_PAGE_ID");

// Slicing by eight: table k gives a byte's share of the checksum once k more bytes have followed
// it, so eight bytes take eight lookups and no dependent step between them.
using TCrcTables = std::array<std::array<quint32, 256>, 8>;
// Built once, on the first call, and shared by every checksum after it.
const TCrcTables& CrcTables() {
  static const TCrcTables tables = [] {
    TCrcTables t{};
    for (quint32 i = 0; i < 256; ++i) {
      // The byte goes to the top of the register because this CRC shifts most-significant bit
      // first, with polynomial 0x04C11DB7.
      quint32 r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[0][i] = r;
    }
    for (size_t k = 1; k < t.size(); ++k)
      for (quint32 i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
  }();
  return tables;
}

QByteArray PageHeader(quint8 flags, qint64 granule, quint32 serial, quint32 sequence,
                      const QByteArray& lacing) {
  QByteArray header("OggS");
  header.append('\0').append(char(flags));
  char number[8];
  qToLittleEndian<qint64>(granule, number);
  header.append(number, 8);
  qToLittleEndian<quint32>(serial, number);
  header.append(number, 4);
  qToLittleEndian<quint32>(sequence, number);
  header.append(number, 4);
  header.append(QByteArray(4, '\0'));  // checksum, set last
  header.append(char(lacing.size()));
  return header + lacing;
}

QByteArray WholePage(TFileSource& file, const TOggPage& page) {
  const QByteArray data = file.ReadAt(page.DataPos(), page.DataSize);
  if (data.size() != page.DataSize) throw TEngineError(kNoPage);
  return page.Header + data;
}
}  // namespace

QByteArray BuildOggPage(quint8 flags, qint64 granule, quint32 serial, quint32 sequence, const QByteArray& lacing,
                        const QByteArray& data) {
  QByteArray page = PageHeader(flags, granule, serial, sequence, lacing) + data;
  SetOggPageCRC(page);
  return page;
}

qint64 TOggPage::Granule() const { return qFromLittleEndian<qint64>(Header.constData() + 6); }
quint32 TOggPage::Serial() const { return qFromLittleEndian<quint32>(Header.constData() + 14); }
quint32 TOggPage::Sequence() const { return qFromLittleEndian<quint32>(Header.constData() + 18); }

bool IsOggPageAt(TFileSource& file, qint64 pos) { return file.ReadAt(pos, 4) == "OggS"; }

TOggPage ReadOggPage(TFileSource& file, qint64 pos) {
  TOggPage page;
  page.Pos = pos;
  page.Header = file.ReadAt(pos, 27);
  // Byte 4 is the stream structure version, and only 0 is accepted.
  if (page.Header.size() != 27 || !page.Header.startsWith("OggS") || page.Header.at(4) != 0)
    throw TEngineError(kNoPage);
  const QByteArray lacing = file.ReadAt(pos + 27, page.Segments());
  if (lacing.size() != page.Segments()) throw TEngineError(kNoPage);
  page.Header += lacing;
  for (const char value : lacing) page.DataSize += quint8(value);
  // A page whose lacing promises more data than the file holds is refused here, so later reads of
  // its data can expect the full length.
  if (page.End() > file.Size()) throw TEngineError(QStringLiteral("An Ogg page runs past the end of the file"));
  return page;
}

quint32 OggCRCUpdate(quint32 crc, const char* data, qsizetype size) {
  const TCrcTables& t = CrcTables();
  qsizetype i = 0;
  for (; i + 8 <= size; i += 8) {
    // The running checksum is folded into the first four bytes, read big-endian to match the
    // most-significant-first register; the next four bytes carry no checksum share yet.
    const quint32 one = crc ^ qFromBigEndian<quint32>(data + i), two = qFromBigEndian<quint32>(data + i + 4);
    crc = t[7][one >> 24] ^ t[6][(one >> 16) & 0xFF] ^ t[5][(one >> 8) & 0xFF] ^ t[4][one & 0xFF] ^
          t[3][two >> 24] ^ t[2][(two >> 16) & 0xFF] ^ t[1][(two >> 8) & 0xFF] ^ t[0][two & 0xFF];
  }
  // Bytes left over from the blocks of eight go one lookup at a time.
  for (; i < size; ++i) crc = (crc << 8) ^ t[0][((crc >> 24) ^ quint8(data[i])) & 0xFF];
  return crc;
}

void SetOggPageCRC(QByteArray& page) {
  // The checksum covers the whole page with its own field read as zero, so the field is cleared
  // before the sum is taken.
  std::fill(page.begin() + 22, page.begin() + 26, '\0');
  qToLittleEndian<quint32>(OggCRCUpdate(0, page.constData(), page.size()), page.data() + 22);
}

QByteArray PaginateOggPackets(const QList<QByteArray>& packets, quint32 serial, quint32 firstSequence,
                              int& pageCount) {
  // Each packet as lacing values (a length divisible by 255 ends with a 0) with its data.
  struct Segment {
    quint8 lacing;
    const char* data;
  };
  QList<Segment> segments;
  for (const QByteArray& packet : packets) {
    qsizetype offset = 0;
    // A packet becomes 255-byte segments plus a final shorter one, so a 300-byte packet gives
    // lacing 255, 45 and a 510-byte packet gives 255, 255, 0.
    for (qsizetype left = packet.size(); left >= 255; left -= 255, offset += 255)
      segments.append({255, packet.constData() + offset});
    segments.append({quint8(packet.size() - offset), packet.constData() + offset});
  }
  QByteArray pages;
  pageCount = 0;
  bool continued = false;
  // A page holds at most 255 lacing values, so 600 segments give pages of 255, 255 and 90.
  for (qsizetype first = 0; first < segments.size(); first += 255) {
    const qsizetype count = std::min<qsizetype>(255, segments.size() - first);
    QByteArray lacing, data;
    for (qsizetype i = first; i < first + count; ++i) {
      lacing.append(char(segments[i].lacing));
      data.append(segments[i].data, segments[i].lacing);
    }
    // A page on which no packet ends gets granule -1; otherwise it gets 0, which suits pages that
    // hold only header packets.
    const bool packetEnds = std::any_of(lacing.cbegin(), lacing.cend(), [](char v) { return quint8(v) < 255; });
    QByteArray page = PageHeader(continued ? kOggContinued : 0, packetEnds ? 0 : -1, serial,
                                 firstSequence + quint32(pageCount), lacing) + data;
    SetOggPageCRC(page);
    pages += page;
    ++pageCount;
    // A page ending on a 255 value leaves its packet open, so the next page is flagged as a
    // continuation.
    continued = quint8(lacing.back()) == 255;
  }
  return pages;
}

QList<QByteArray> SplitOggPages(const QByteArray& pages) {
  QList<QByteArray> split;
  // Page lengths are taken from each header's lacing values, and a tail shorter than a header is
  // dropped; the input is expected to be pages built here.
  for (qsizetype pos = 0; pos + 27 <= pages.size();) {
    const int segments = quint8(pages.at(pos + 26));
    qsizetype size = 27 + segments;
    for (int i = 0; i < segments; ++i) size += quint8(pages.at(pos + 27 + i));
    split.append(pages.mid(pos, size));
    pos += size;
  }
  return split;
}

void ReplaceStreamPages(TFileSource& file, qint64 from, qint64 to, quint32 serial, const QList<QByteArray>& replacements,
                        TSafeRewrite& out) {
  std::vector<TOggPage> pages;
  for (qint64 pos = from; pos < to; pos = pages.back().End()) pages.push_back(ReadOggPage(file, pos));
  const auto own = [&](const TOggPage& page) { return page.Serial() == serial; };
  qsizetype left = std::count_if(pages.begin(), pages.end(), own), next = 0;
  for (const TOggPage& page : pages) {
    if (!own(page)) {
      out.Write(WholePage(file, page));
      continue;
    }
    // Each of the stream's own pages gives way to one replacement in its place, and the last one
    // takes all that remain. With three own pages and five replacements, they write #0, #1 and #2
    // to #4. With fewer replacements, the later own pages write nothing.
    const qsizetype until = --left == 0 ? replacements.size() : std::min(next + 1, replacements.size());
    for (; next < until; ++next) out.Write(replacements[next]);
  }
}

QList<QByteArray> OtherStreamPages(TFileSource& file, qint64 from, qint64 to, quint32 serial) {
  QList<QByteArray> other;
  for (qint64 pos = from; pos < to;) {
    const TOggPage page = ReadOggPage(file, pos);
    if (page.Serial() != serial) other.append(WholePage(file, page));
    pos = page.End();
  }
  return other;
}

void CopyOggPagesRenumbered(TFileSource& file, qint64 pos, quint32 serial, qint32 delta, TSafeRewrite& out) {
  // Renumbering stops at the first position that does not start a page; whatever follows is copied
  // as raw bytes.
  while (pos < file.Size() && IsOggPageAt(file, pos)) {
    const TOggPage page = ReadOggPage(file, pos);
    QByteArray bytes = WholePage(file, page);
    if (page.Serial() == serial) {
      // The delta may be negative, and quint32 arithmetic wraps it correctly: sequence 10 with
      // delta -2 gives 8.
      qToLittleEndian<quint32>(page.Sequence() + quint32(delta), bytes.data() + 18);
      SetOggPageCRC(bytes);
    }
    out.Write(bytes);
    pos = page.End();
  }
  out.CopyRange(file, pos, file.Size() - pos);
}

void CompareOggPages(TFileSource& a, qint64 aPos, TFileSource& b, qint64 bPos) {
  const TEngineError differs(QStringLiteral("the audio of the new file differs"));
  while (IsOggPageAt(a, aPos)) {
    if (!IsOggPageAt(b, bPos)) throw differs;
    const TOggPage left = ReadOggPage(a, aPos), right = ReadOggPage(b, bPos);
    // Everything but the sequence number (18..21) and the checksum (22..25).
    if (left.Header.left(18) != right.Header.left(18) || left.Header.mid(26) != right.Header.mid(26) ||
        WholePage(a, left).mid(left.Header.size()) != WholePage(b, right).mid(right.Header.size()))
      throw differs;
    aPos = left.End();
    bPos = right.End();
  }
  // After the last page of a, b must hold no further page and a tail of the same length with the
  // same bytes.
  if (IsOggPageAt(b, bPos) || a.Size() - aPos != b.Size() - bPos) throw differs;
  CompareRanges(a, aPos, b, bPos, a.Size() - aPos, QStringLiteral("the end of the new file"));
}

TOggPacketReader::TOggPacketReader(TFileSource& file, const TOggPage& firstPage) : FFile(file), FPage(firstPage) {}

void TOggPacketReader::NextPage(const char* what) {
  // Pages of other logical streams (a video track, a second audio track) may come between.
  TOggPage next = ReadOggPage(FFile, FPage.End());
  // FOtherPages is not reset here, so the limit of 1024 covers every foreign page this reader
  // skips, across all its packets.
  for (; next.Serial() != FPage.Serial(); ++FOtherPages) {
    if (FOtherPages >= 1024)
      throw TEngineError(QStringLiteral("%1 is lost among other streams' pages").arg(QLatin1String(what)));
    next = ReadOggPage(FFile, next.End());
  }
  FPage = next;
  FSegment = 0;
  FOffset = 0;
  ++FPagesRead;
}

QByteArray TOggPacketReader::NextPacket(qint64 maxSize, const char* what) {
  QByteArray packet;
  FChunks.clear();
  bool started = false;
  for (;;) {
    if (FSegment == FPage.Segments()) {
      NextPage(what);
      // A fresh page must carry the continuation flag exactly when a packet is already under way;
      // a mismatch means a packet was cut off or one started mid-way.
      if (started != bool(FPage.Flags() & kOggContinued))
        throw TEngineError(QStringLiteral("%1 is cut short").arg(QLatin1String(what)));
    }
    // The run of segments up to the packet's end (a lacing value below 255) or the page's end.
    qint64 length = 0;
    bool ends = false;
    while (FSegment < FPage.Segments() && !ends) {
      const int lacing = FPage.Lacing(FSegment++);
      length += lacing;
      ends = lacing < 255;
    }
    started = true;
    // The size limit is checked before the bytes are read, so an oversized packet is never fully
    // loaded.
    if (packet.size() + length > maxSize)
      throw TEngineError(QStringLiteral("%1 takes more than %2 bytes").arg(QLatin1String(what)).arg(maxSize));
    const QByteArray part = FFile.ReadAt(FPage.DataPos() + FOffset, length);
    if (part.size() != length) throw TEngineError(QStringLiteral("%1 is cut short").arg(QLatin1String(what)));
    // Each run's file range is recorded so that FilePos can map packet offsets back to the file.
    FChunks.append({FPage.DataPos() + FOffset, length});
    FOffset += length;
    packet += part;
    if (ends) return packet;
  }
}

void TOggPacketReader::RestOfPage(QByteArray& lacing, QByteArray& data) const {
  // The lacing values and data after the segments already consumed are what remains on the current
  // page.
  lacing = FPage.Header.mid(27 + FSegment);
  data = FFile.ReadAt(FPage.DataPos() + FOffset, FPage.DataSize - FOffset);
  if (data.size() != FPage.DataSize - FOffset) throw TEngineError(QStringLiteral("An Ogg page is cut short"));
}

qint64 TOggPacketReader::FilePos(qint64 packetOffset) const {
  for (const auto& [pos, length] : FChunks) {
    // An offset equal to a chunk's length maps to that chunk's end, not to the start of the next.
    // With chunks (1000, 200) and (1300, 50), offset 200 gives 1200 and offset 230 gives 1330.
    if (packetOffset <= length) return pos + packetOffset;
    packetOffset -= length;
  }
  // An offset beyond all chunks gives the end of the last chunk; with no chunks read, the result
  // is 0.
  return FChunks.isEmpty() ? 0 : FChunks.back().first + FChunks.back().second;
}
