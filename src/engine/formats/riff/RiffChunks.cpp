/*
 * Parses RIFF and RF64 WAVE files into a TWavLayout, reads the LIST INFO items, and rewrites a
 * file with new INFO and "id3 " chunks. ReadWavLayout walks the chunk headers from offset 12,
 * records every chunk, and picks the first ds64, fmt, data, LIST INFO and id3 chunk by index.
 * RewriteWav turns those chunks into pieces, each either new bytes or a range of the original
 * file. It sets the size fields over the pieces with SetSizes and writes them through
 * TSafeRewrite. It commits only after re-reading the new file and finding its audio identical.
 */
#include "RiffChunks.h"

#include "EngineError.h"
#include "FileReader.h"
#include "HeldFile.h"
#include "SafeRewrite.h"
#include "TagBounds.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {
// Bounds the chunk walk: a file with more than 65536 chunks raises instead of growing the list.
constexpr qsizetype kMaxChunks = 1 << 16;
constexpr qint64 kMaxInfoList = TagBounds::kMaxTagTextBytes;  // the INFO texts are one tag's texts
// In RIFF this size, like 0, marks a streamed file; in RF64 the real size is taken from ds64
// instead.
constexpr quint32 kUnknownSize = 0xFFFFFFFF;

quint32 Le32(const QByteArray& bytes, qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

QByteArray Le32Bytes(quint32 value) {
  QByteArray bytes;
  AppendLittleEndian32(bytes, value);
  return bytes;
}

QByteArray Le64Bytes(quint64 value) {
  QByteArray bytes(8, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

// A fmt body shorter than 16 bytes leaves the defaults. The offsets follow WAVEFORMAT: format at
// 0, channels at 2, sample rate at 4, byte rate at 8, bits at 14.
void ReadFormat(TFileSource& file, qint64 bodyPos, TWavLayout& layout) {
  const QByteArray fmt = file.ReadAt(bodyPos, 16);
  if (fmt.size() < 16) return;
  layout.Format = qFromLittleEndian<quint16>(fmt.constData());
  layout.Channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
  layout.SampleRate = Le32(fmt, 4);
  layout.ByteRate = Le32(fmt, 8);
  layout.Bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
}

// UTF-8 where the bytes are UTF-8, else Latin-1, as older writers stored them; the terminator goes.
QString InfoText(QByteArray bytes) {
  while (bytes.endsWith('\0')) bytes.chop(1);
  // Being stateless, hasError reflects only this buffer. A lone byte 0xE9 is invalid UTF-8 and so
  // decodes through Latin-1 as "é".
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// The size field keeps the odd count while the chunk is padded to even length: a 5-byte body gives
// 8 + 5 + 1 = 14 bytes.
QByteArray Chunk(const QByteArray& id, const QByteArray& body) {
  QByteArray chunk = id + Le32Bytes(quint32(body.size())) + body;
  if (body.size() & 1) chunk.append('\0');
  return chunk;
}

// Unchanged items are written as their stored bytes, pad byte included. Changed ones are rebuilt
// as UTF-8 with a NUL terminator. The size check leaves out the 4-byte "INFO" type.
QByteArray InfoListChunk(const QList<TInfoItem>& items) {
  QByteArray body("INFO");
  for (const TInfoItem& item : items)
    body.append(item.Stored.isEmpty() ? Chunk(item.Id, item.Text.toUtf8() + '\0') : item.Stored);
  TagBounds::CheckSize(body.size() - 4, kMaxInfoList, QStringLiteral("The new INFO texts"));
  return Chunk("LIST", body);
}
}  // namespace

TWavLayout ReadWavLayout(TFileSource& file) {
  const QByteArray head = file.ReadAt(0, 12);
  TWavLayout layout;
  layout.Rf64 = head.startsWith("RF64");
  if (head.size() < 12 || !(head.startsWith("RIFF") || layout.Rf64) || head.mid(8, 4) != "WAVE")
    throw TEngineError(QStringLiteral("the file is no RIFF WAVE file"));
  const quint32 riffSize = Le32(head, 4);
  // An RF64 header's placeholder does not mean streaming, because ds64 holds the real size.
  layout.Streamed = !layout.Rf64 && (riffSize == 0 || riffSize == kUnknownSize);
  qint64 rf64DataSize = -1;
  bool haveFormat = false;
  // A tail of fewer than 8 bytes cannot hold a chunk header and stays out of Chunks.
  for (qint64 pos = 12; pos + 8 <= file.Size();) {
    if (layout.Chunks.size() >= size_t(kMaxChunks))
      throw TEngineError(QStringLiteral("the WAV file has more than %1 chunks").arg(kMaxChunks));
    const QByteArray header = file.ReadAt(pos, 8);
    const QByteArray id = header.left(4);
    const quint32 declared = Le32(header, 4);
    const qint64 rest = file.Size() - pos - 8;
    const int index = int(layout.Chunks.size());
    qint64 size = declared;
    // Only the first ds64 of an RF64 file counts. The data size sits at body offset 8, after the
    // 64-bit RIFF size. Clamping it to INT64_MAX / 2 keeps later sums from overflowing.
    if (id == "ds64" && layout.Rf64 && layout.Ds64 < 0 && size >= 16) {
      const QByteArray sizes = file.ReadAt(pos + 8, 16);
      if (sizes.size() == 16) rf64DataSize = qint64(std::min<quint64>(qFromLittleEndian<quint64>(sizes.constData() + 8), INT64_MAX / 2));
      layout.Ds64 = index;
    } else if (id == "fmt " && !haveFormat && size >= 16) {
      ReadFormat(file, pos + 8, layout);
      haveFormat = true;
    } else if (id == "data" && layout.Data < 0) {
      // The ds64 size replaces only a placeholder. A size of 0 or the placeholder otherwise makes
      // the data run to the end of the file. DataLength is clipped to the bytes the file holds.
      if (layout.Rf64 && declared == kUnknownSize && rf64DataSize >= 0) {
        size = rf64DataSize;
      } else if (declared == 0 || declared == kUnknownSize) {
        layout.Streamed = true;
        size = rest;
      }
      layout.DataSizePos = pos + 4;
      layout.DataPos = pos + 8;
      layout.DataLength = std::min(size, rest);
      layout.Data = index;
    } else if (id == "LIST" && layout.Info < 0 && size >= 4 && file.ReadAt(pos + 8, 4) == "INFO") {
      TagBounds::CheckSize(size - 4, kMaxInfoList, QStringLiteral("The INFO texts"));
      layout.Info = index;
    } else if ((id == "id3 " || id == "ID3 ") && layout.ID3 < 0) {
      layout.ID3 = index;
    }
    // A chunk claiming more than the rest ends the walk at the end of the file. Otherwise the next
    // chunk follows the pad byte: pos 36 with size 5 gives 36 + 8 + 5 + 1 = 50.
    const qint64 next = size > rest ? file.Size() : pos + 8 + size + (size & 1);
    layout.Chunks.push_back({id, pos, size, std::min(next, file.Size())});
    pos = next;
  }
  // Both checks wait until the walk is done, since the chunks may come in any order.
  if (layout.Data < 0) throw TEngineError(QStringLiteral("the WAV file has no data chunk"));
  if (!haveFormat) throw TEngineError(QStringLiteral("the WAV file has no format chunk"));
  return layout;
}

// Parses the whole file again on each call.
std::pair<qint64, qint64> WavDataChunk(TFileSource& file) {
  const TWavLayout layout = ReadWavLayout(file);
  return {layout.DataPos, layout.DataLength};
}

QList<TInfoItem> ReadInfoItems(TFileSource& file, const TRiffChunk& list) {
  // The items start 12 bytes into the chunk, after the LIST header and the "INFO" type.
  TFileReader reader(file, list.Pos + 12, std::min(list.Pos + 8 + list.Size, file.Size()), QStringLiteral("the LIST INFO chunk"));
  const QByteArray body = reader.Read(reader.Remaining(), "the INFO texts");
  QList<TInfoItem> items;
  qsizetype pos = 0;
  while (pos + 8 <= body.size()) {
    const qint64 size = Le32(body, pos + 4);
    // An item claiming more bytes than are left ends the walk; what remains becomes one item
    // without an identifier.
    if (size > body.size() - pos - 8) break;
    const qsizetype end = std::min<qsizetype>(body.size(), pos + 8 + size + (size & 1));
    items.append({body.mid(pos, 4), InfoText(body.mid(pos + 8, size)), body.mid(pos, end - pos)});
    pos = end;
  }
  if (pos < body.size()) items.append({{}, {}, body.mid(pos)});  // kept as they are
  return items;
}

namespace {
// A piece of the new file: bytes, or a range of the old file.
struct TPiece {
  QByteArray Bytes;
  // Pos < 0 marks a piece of bytes; otherwise the piece is Length bytes of the old file from Pos.
  qint64 Pos = -1, Length = 0;
  qint64 Size() const { return Pos < 0 ? Bytes.size() : Length; }
};

qint64 TotalSize(const std::vector<TPiece>& pieces) {
  qint64 total = 0;
  for (const TPiece& piece : pieces) total += piece.Size();
  return total;
}

// The sizes that depend on the new length: the RIFF size, RF64's ds64 RIFF size.
void SetSizes(std::vector<TPiece>& pieces, int ds64Piece, bool rf64) {
  // The RIFF size counts everything after the 8-byte RIFF header. In RIFF it must stay below the
  // placeholder, or it would read as streamed. In RF64 a placeholder header keeps its placeholder,
  // and ds64 bytes 8 to 15 take the 64-bit size.
  const qint64 riffSize = TotalSize(pieces) - 8;
  QByteArray& head = pieces.front().Bytes;
  if (!rf64) {
    if (riffSize > qint64(kUnknownSize) - 1)
      throw TEngineError(QStringLiteral("the WAV file would be too large for RIFF sizes; the file is left as it is"));
    head.replace(4, 4, Le32Bytes(quint32(riffSize)));
    return;
  }
  if (Le32(head, 4) != kUnknownSize)
    head.replace(4, 4, Le32Bytes(riffSize < qint64(kUnknownSize) ? quint32(riffSize) : kUnknownSize));
  if (ds64Piece >= 0) pieces[size_t(ds64Piece)].Bytes.replace(8, 8, Le64Bytes(quint64(riffSize)));
}
}  // namespace

void RewriteWav(TWriteTarget& target, const TWavLayout& layout, const TWavChanges& changes) {
  TFileSource& original = target.Source();
  // The 12-byte head comes first; SetSizes later patches its size field.
  std::vector<TPiece> pieces{{original.ReadAt(0, 12)}};
  const QByteArray info = changes.Info.isEmpty() ? QByteArray() : InfoListChunk(changes.Info);
  const QByteArray id3Id = layout.ID3 >= 0 ? layout.Chunks[size_t(layout.ID3)].Id : QByteArray("id3 ");
  // A rebuilt id3 chunk keeps the stored identifier's case.
  const QByteArray id3 = changes.ID3Body.isEmpty() ? QByteArray() : Chunk(id3Id, changes.ID3Body);
  int ds64Piece = -1;
  for (int i = 0; i < int(layout.Chunks.size()); ++i) {
    const TRiffChunk& chunk = layout.Chunks[size_t(i)];
    if (i == layout.Info) {
      pieces.push_back({info});
    } else if (i == layout.ID3 && !changes.KeepID3) {
      pieces.push_back({id3});
    } else if (i == layout.Ds64) {
      // The ds64 chunk is held as bytes so SetSizes can patch it. Fewer than 24 bytes (header plus
      // two sizes) would leave no room for that.
      ds64Piece = int(pieces.size());
      pieces.push_back({original.ReadAt(chunk.Pos, chunk.End - chunk.Pos)});
      if (pieces.back().Bytes.size() < 24) throw TEngineError(QStringLiteral("the ds64 chunk is cut short"));
    } else if (i == layout.Data && layout.Streamed) {  // the real size in place of the placeholder
      if (layout.DataLength > qint64(kUnknownSize) - 1)
        throw TEngineError(QStringLiteral("the WAV file is too large for RIFF sizes; the file is left as it is"));
      pieces.push_back({"data" + Le32Bytes(quint32(layout.DataLength))});
      pieces.push_back({{}, layout.DataPos, chunk.End - layout.DataPos});
    } else {
      pieces.push_back({{}, chunk.Pos, chunk.End - chunk.Pos});
    }
  }
  // Chunks the file lacks go behind the last chunk. If that chunk claims bytes beyond the end of
  // the file, readers would take an added chunk as part of its body, so the save raises instead,
  // unless the file is streamed.
  QByteArray added;
  if (layout.Info < 0) added += info;
  if (layout.ID3 < 0 && !changes.KeepID3) added += id3;
  if (!added.isEmpty()) {
    const TRiffChunk& last = layout.Chunks.back();
    if (!layout.Streamed && last.End < last.Pos + 8 + last.Size)
      throw TEngineError(QStringLiteral("the last chunk runs past the end of the file, so no chunk can be added "
                                        "behind it; the file is left as it is"));
    // Pads to an even offset when the pieces so far have an odd total.
    if (TotalSize(pieces) & 1) added.prepend('\0');  // chunks start at even positions
    pieces.push_back({added});
  }
  // Bytes too few for a chunk header after the last chunk stay last.
  const qint64 chunksEnd = layout.Chunks.empty() ? 12 : layout.Chunks.back().End;
  // The short tail the chunk walk skipped is copied after everything else.
  if (chunksEnd < original.Size()) pieces.push_back({{}, chunksEnd, original.Size() - chunksEnd});
  SetSizes(pieces, ds64Piece, layout.Rf64);

  // Commit is reached only when the new file's data chunk has the same length and bytes as the old
  // one's; any raise before it skips the commit.
  TSafeRewrite out(target);
  for (const TPiece& piece : pieces) {
    if (piece.Pos < 0)
      out.Write(piece.Bytes);
    else
      out.CopyRange(original, piece.Pos, piece.Length);
  }
  out.Finish();
  TFileSource& written = out.Source();
  const TWavLayout copy = ReadWavLayout(written);
  if (copy.DataLength != layout.DataLength) throw TEngineError(QStringLiteral("the audio of the new file has a different length"));
  CompareRanges(original, layout.DataPos, written, copy.DataPos, layout.DataLength, QStringLiteral("the audio of the new file"));
  out.Commit();
}
