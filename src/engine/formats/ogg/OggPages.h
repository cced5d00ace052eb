#pragma once

#include "FileReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TSafeRewrite;

// Ogg pages: reading one with its bounds checked, the page checksum, laying packets out on
// pages, and carrying the pages behind a rewritten header over with new sequence numbers.

constexpr quint8 kOggContinued = 0x01;  // the page starts inside a packet
constexpr quint8 kOggFirstPage = 0x02;  // the first page of a logical stream

struct TOggPage {
  qint64 Pos = 0;
  QByteArray Header;  // 27 bytes and the segment table, as stored
  qint64 DataSize = 0;

  quint8 Flags() const { return quint8(Header.at(5)); }
  qint64 Granule() const;
  quint32 Serial() const;
  quint32 Sequence() const;
  int Segments() const { return quint8(Header.at(26)); }
  int Lacing(int segment) const { return quint8(Header.at(27 + segment)); }
  qint64 DataPos() const { return Pos + Header.size(); }
  qint64 End() const { return DataPos() + DataSize; }
};

bool IsOggPageAt(TFileSource& file, qint64 pos);
// The page at pos; raises "Invalid OGG_PAGE_ID" when none starts there or it runs past the end.
TOggPage ReadOggPage(TFileSource& file, qint64 pos);

// The Ogg page CRC-32 (polynomial 0x04C11DB7, initial 0, most significant bit first).
quint32 OggCRCUpdate(quint32 crc, const char* data, qsizetype size);
// Sets the checksum of a whole page held in memory (header and data).
void SetOggPageCRC(QByteArray& page);

// Lays header packets out on pages of one stream, numbered from firstSequence; a page on which a
// packet ends has granule position 0, one that only continues a packet has -1.
QByteArray PaginateOggPackets(const QList<QByteArray>& packets, quint32 serial, quint32 firstSequence,
                              int& pageCount);

// One whole page, its checksum set.
QByteArray BuildOggPage(quint8 flags, qint64 granule, quint32 serial, quint32 sequence, const QByteArray& lacing,
                        const QByteArray& data);

// Pages held in memory, one by one.
QList<QByteArray> SplitOggPages(const QByteArray& pages);

// Copies the pages from `from` to `to`, each page of the stream `serial` replaced by the next of
// `replacements` (the last one by all that are left); other streams' pages are copied as they are.
void ReplaceStreamPages(TFileSource& file, qint64 from, qint64 to, quint32 serial, const QList<QByteArray>& replacements,
                        TSafeRewrite& out);
// The whole pages of other streams than `serial` from `from` to `to`.
QList<QByteArray> OtherStreamPages(TFileSource& file, qint64 from, qint64 to, quint32 serial);

// Copies the pages from pos to the end of the file, adding delta to the sequence numbers of the
// stream's pages (with new checksums); bytes after the last page are copied as they are.
void CopyOggPagesRenumbered(TFileSource& file, qint64 pos, quint32 serial, qint32 delta, TSafeRewrite& out);

// Raises when the pages from aPos and bPos differ in anything but sequence numbers and
// checksums, or the bytes after the last page differ.
void CompareOggPages(TFileSource& a, qint64 aPos, TFileSource& b, qint64 bPos);

// Reads the packets of consecutive pages of one stream.
class TOggPacketReader {
public:
  TOggPacketReader(TFileSource& file, const TOggPage& firstPage);

  // The next whole packet, at most maxSize bytes; raises when it is cut short.
  QByteArray NextPacket(qint64 maxSize, const char* what);
  // The file position of a byte of the packet last read.
  qint64 FilePos(qint64 packetOffset) const;
  const TOggPage& Page() const { return FPage; }  // where the last packet ended
  bool PageHasMore() const { return FSegment < FPage.Segments(); }
  // The page's segments after the last packet read: their lacing values and bytes.
  void RestOfPage(QByteArray& lacing, QByteArray& data) const;
  int PagesRead() const { return FPagesRead; }  // of this stream

private:
  void NextPage(const char* what);

  TFileSource& FFile;
  TOggPage FPage;
  int FSegment = 0;
  qint64 FOffset = 0;  // into the page's data
  int FPagesRead = 1;
  int FOtherPages = 0;  // pages of other logical streams, passed over
  QList<QPair<qint64, qint64>> FChunks;  // (file position, length) of the last packet's parts
};
