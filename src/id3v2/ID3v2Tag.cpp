/*
 * Loads an ID3v2 tag from a stream into TID3v2Tag. LoadFromStream locates the tag with
 * FindTagStart and reads the header and body. For versions 2.2 and 2.3 it undoes unsynchronisation
 * of the whole tag, then skips the extended header. For version 2.4 it picks the frame size rule
 * that FramesFillTag confirms, since that rule governs every later FrameSizeAt call. LoadFrame is
 * then called until it fails; it reads an identifier and calls LoadFrameData for flags, prefix
 * fields and decoding, and each call moves the shared pos forward.
 */
#include "ID3v2Tag.h"

#include <QFile>
#include <QtEndian>
#include <zlib.h>

namespace {
// Inflates a compressed frame, never beyond a bound: a frame's data length cannot make the
// reader allocate what no real tag needs.
bool Inflate(const QByteArray& in, QByteArray& out, qint64 expected) {
  constexpr qint64 kLimit = 64 * 1024 * 1024;
  // The expected size comes from the frame's data length indicator and is capped at 64 MiB; zero
  // means no indicator, so only the cap applies.
  const qint64 bound = expected > 0 ? std::min(expected, kLimit) : kLimit;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  zs.avail_in = uInt(in.size());
  out.clear();
  char buffer[16384];
  int status = Z_OK;
  // The loop runs while inflate returns Z_OK, one 16 KiB buffer at a time.
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    status = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    // Output beyond the bound turns into an error, so an oversized stream stops early.
    if (out.size() > bound) status = Z_MEM_ERROR;
    // If all input is used and the buffer was not filled, no more output can come; status stays
    // Z_OK and the result is false.
    if (status == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;
  }
  inflateEnd(&zs);
  // Only a stream that reached its end counts as success, so truncated or corrupt data returns
  // false.
  return status == Z_STREAM_END;
}

// Reads count bytes big-endian without checking bounds; callers first make sure pos+count lies
// inside body.
quint32 BigEndian(const QByteArray& body, qsizetype pos, int count) {
  quint32 value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | uchar(body.at(pos + i));
  return value;
}
}  // namespace

QString ID3v2ErrorText(int code) {
  switch (code) {
    case 0: return QStringLiteral("Success.");
    case 1: return QStringLiteral("No ID3v2 tag found.");
    case 2: return QStringLiteral("ID3v2 tag is empty.");
    case 3: return QStringLiteral("ID3v2 tag contains only empty frames.");
    case 4: return QStringLiteral("Error opening file.");
    case 5: return QStringLiteral("Error reading file.");
    case 6: return QStringLiteral("Error writing file.");
    case 7: return QStringLiteral("Error: ID3v2 tag doesn't fit into the file.");
    case 8: return QStringLiteral("Error: not supported ID3v2 version.");
    case 9: return QStringLiteral("Error not supported file format.");
    case 10: return QStringLiteral("Error: file is locked. Need exclusive access to write ID3v2 tag to this file.");
    case 65535: return QStringLiteral("Unknown error occured.");
    default: return QStringLiteral("Unknown error code.");
  }
}

void TID3v2Tag::Clear() {
  Frames.clear();
  FileName.clear();
  Loaded = false;
  // A new or cleared tag defaults to version 2.3.
  MajorVersion = 3;
  MinorVersion = Flags = 0;
  Unsynchronised = Compressed = ExtendedHeader = Experimental = FooterPresent = false;
  Size = CodedSize = 0;
  PaddingSize = 0;
  PaddingToWrite = 4096;
  FramesCut = false;
  ExtendedHeader3 = {};
  ExtendedHeader4 = {};
}

int TID3v2Tag::AddFrame(const TFrameID& id) {
  TID3v2Frame frame;
  frame.ID = id;
  Frames.push_back(frame);
  // Returns the new frame's index. push_back can reallocate, so references to earlier frames
  // become invalid.
  return FrameCount() - 1;
}

int TID3v2Tag::FrameExists(const QString& id) const {
  for (int i = 0; i < FrameCount(); ++i)
    if (FrameIDEquals(Frames[size_t(i)].ID, id)) return i;
  return -1;
}

int TID3v2Tag::FrameTypeCount(const QString& id) const {
  int count = 0;
  // Each match adds the bool's value of 1.
  for (const TID3v2Frame& frame : Frames) count += FrameIDEquals(frame.ID, id);
  return count;
}

int TID3v2Tag::LoadFromFile(const QString& fileName) {
  Clear();
  QFile file(fileName);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return ID3V2LIBRARY_ERROR_OPENING_FILE;
  const int result = LoadFromStream(file);
  // FileName is also kept for an unsupported version, so the caller still knows which file held
  // it.
  if (result == ID3V2LIBRARY_SUCCESS || result == ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION) FileName = fileName;
  return result;
}

bool TID3v2Tag::FindTagStart(QIODevice& stream) {
  const qint64 start = stream.pos();
  const QByteArray magic = stream.read(4);
  // The four bytes read include the version byte, so the stream seeks back to just after "ID3",
  // where LoadFromStream reads the rest of the header.
  if (magic.startsWith("ID3")) return stream.seek(start + 3);
  const bool riff = magic == "RIFF", rf64 = magic == "RF64", form = magic == "FORM";
  if (riff || rf64 || form) {
    // Skips the container's four-byte size and keeps the form type.
    const QByteArray kind = stream.read(8).mid(4);
    if ((riff || rf64) && kind != "WAVE") return false;
    if (form && kind != "AIFF" && kind != "AIFC") return false;
    quint64 dataSize64 = 0;
    for (;;) {
      const qint64 chunk = stream.pos();
      const QByteArray header = stream.read(8);
      if (header.size() != 8) return false;
      // AIFF containers store chunk sizes big-endian, while RIFF and RF64 store them
      // little-endian.
      const quint64 size = form ? qFromBigEndian<quint32>(header.constData() + 4)
                                : qFromLittleEndian<quint32>(header.constData() + 4);
      const QByteArray id = header.left(4);
      // The chunk is accepted only if it is non-empty and its content starts with "ID3", which
      // leaves the stream at the version byte.
      if (id == (form ? QByteArray("ID3 ") : QByteArray("id3 "))) return size > 0 && stream.read(3) == "ID3";
      quint64 skip = size;
      // In RF64, the ds64 chunk holds the 64-bit data size at offset 8. Its first 28 bytes are
      // read and the rest is skipped.
      if (rf64 && id == "ds64" && size >= 28) {
        const QByteArray ds64 = stream.read(28);
        if (ds64.size() == 28) dataSize64 = qFromLittleEndian<quint64>(ds64.constData() + 8);
        skip = size - 28;
      } else if (rf64 && id == "data" && size == 0xFFFFFFFFu) {
        skip = dataSize64;
      }
      // Stops on a skip larger than the file, a failed seek, or a position that did not move
      // forward, so the loop always ends.
      if (skip > quint64(stream.size()) || !stream.seek(stream.pos() + qint64(skip)) || stream.pos() <= chunk)
        return false;
      // Stops when no room is left for another eight-byte chunk header.
      if (stream.pos() + 8 >= stream.size()) return false;
    }
  }
  return false;
}

int TID3v2Tag::LoadFromStream(QIODevice& stream) {
  Clear();
  if (!FindTagStart(stream)) return ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
  // Seven bytes remain after "ID3": version, revision, flags and four size bytes.
  const QByteArray header = stream.read(7);
  if (header.size() != 7) return ID3V2LIBRARY_ERROR_UNKNOWN;
  MajorVersion = quint8(header.at(0));
  MinorVersion = quint8(header.at(1));
  if (MajorVersion < 2 || MajorVersion > 4) return ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION;
  Flags = quint8(header.at(2));
  Unsynchronised = Flags & 0x80;
  if (MajorVersion == 2) {
    Compressed = Flags & 0x40;
  } else {
    ExtendedHeader = Flags & 0x40;
    Experimental = Flags & 0x20;
    FooterPresent = Flags & 0x10;
  }
  CodedSize = qFromBigEndian<quint32>(header.constData() + 3);
  // The size is synchsafe and leaves out the ten-byte header: 00 00 02 01 gives 257+10 = 267.
  Size = DecodeSyncSafe(reinterpret_cast<const uchar*>(header.constData() + 3), 4) + 10;
  // The body as far as the file holds it; a tag that claims more is read up to the file's end.
  QByteArray body = stream.read(std::min<qint64>(Size - 10, stream.size() - stream.pos()));
  // Versions 2.2 and 2.3 unsynchronise the whole tag: undo it before reading any frame.
  if (Unsynchronised && MajorVersion < 4) body = RemoveUnsynchronisation(body);
  qsizetype pos = 0;
  if (ExtendedHeader) ReadExtendedHeader(body, pos);
  // Some 2.4 writers (older iTunes among them) give frames plain sizes, not synchsafe ones.
  FPlainFrameSizes = false;
  // The synchsafe rule is tried first. If the frames do not end where the tag does, plain sizes
  // are tried, and if those fail too, synchsafe stays.
  if (MajorVersion == 4 && !FramesFillTag(body, pos)) {
    FPlainFrameSizes = true;
    if (!FramesFillTag(body, pos)) FPlainFrameSizes = false;
  }
  // Stops at the body's end, at kMaxFrames (which sets FramesCut), or when LoadFrame finds padding
  // or garbage.
  while (pos < body.size() && !(FramesCut = FrameCount() >= kMaxFrames) && LoadFrame(body, pos)) {
  }
  // The tag counts as loaded even with no frames.
  Loaded = true;
  return ID3V2LIBRARY_SUCCESS;
}

void TID3v2Tag::ReadExtendedHeader(const QByteArray& body, qsizetype& pos) {
  // At least six bytes are needed for the size and the two flag bytes read below.
  if (body.size() < pos + 6) return;
  if (ValidFrameID(body.constData() + pos, 4)) {  // the flag was wrong: frames start here
    ExtendedHeader = false;
    return;
  }
  if (MajorVersion == 3) {
    ExtendedHeader3.CodedSize = BigEndian(body, pos, 4);
    ExtendedHeader3.Size = ExtendedHeader3.CodedSize;
    ExtendedHeader3.Flags = quint16(BigEndian(body, pos + 4, 2));
    ExtendedHeader3.CRCPresent = ExtendedHeader3.Flags & 0x8000;
    // The version 2.3 size leaves out its own four bytes. With Size 6, the two flag bytes plus
    // four data bytes are covered and pos moves 10. A size that does not fit leaves pos unchanged.
    if (ExtendedHeader3.Size < 2 || ExtendedHeader3.Size > quint32(body.size() - pos - 6)) return;
    ExtendedHeader3.Data = body.mid(pos + 6, ExtendedHeader3.Size - 2);
    pos += 4 + ExtendedHeader3.Size;
  } else {
    ExtendedHeader4.CodedSize = BigEndian(body, pos, 4);
    ExtendedHeader4.Size = DecodeSyncSafe(reinterpret_cast<const uchar*>(body.constData() + pos), 4);
    ExtendedHeader4.FlagBytes = quint8(body.at(pos + 4));
    ExtendedHeader4.Flags = quint8(body.at(pos + 5));
    ExtendedHeader4.TagIsAnUpdate = ExtendedHeader4.Flags & 0x40;
    ExtendedHeader4.CRCPresent = ExtendedHeader4.Flags & 0x20;
    ExtendedHeader4.TagRestrictions = ExtendedHeader4.Flags & 0x10;
    // Version 2.4 counts the whole extended header, its size field included.
    if (ExtendedHeader4.Size < 6 || ExtendedHeader4.Size > quint32(body.size() - pos)) return;
    // The data follows the size, the flag-byte count and the flags byte.
    ExtendedHeader4.ExtendedFlagsData = body.mid(pos + 6, ExtendedHeader4.Size - 6);
    ExtendedHeader4.ExtendedFlagsDataSize = quint32(ExtendedHeader4.ExtendedFlagsData.size());
    pos += ExtendedHeader4.Size;
  }
}

bool TID3v2Tag::LoadFrame(const QByteArray& body, qsizetype& pos) {
  const int idLength = MajorVersion == 2 ? 3 : 4;
  if (body.size() - pos < idLength) return false;
  if (!ValidFrameID(body.constData() + pos, idLength)) {
    // One more look four bytes on; anything else is padding or garbage.
    if (idLength != 4 || body.size() - pos < 8 || !ValidFrameID(body.constData() + pos + 4, 4)) return false;
    // The four skipped bytes are passed over, and the frame is read at the next identifier.
    pos += 4;
  }
  TFrameID id{};
  // A version 2.2 identifier leaves the fourth byte zero.
  std::copy_n(body.constData() + pos, idLength, id.begin());
  pos += idLength;
  // The reference is taken after AddFrame and stays valid because nothing is pushed until the
  // frame is loaded.
  TID3v2Frame& frame = Frames[size_t(AddFrame(id))];
  if (!LoadFrameData(frame, body, pos)) {
    // A frame whose size runs past the tag is dropped; the frames behind it are still read.
    Frames.pop_back();
    // Returning true after resynchronising keeps the load loop going; NextFrameHeader returns the
    // body's end when nothing fits.
    pos = NextFrameHeader(body, pos);
    return true;
  }
  // Conversion runs after Stream is filled, because PIC content is rewritten from it.
  if (MajorVersion == 2) ConvertFrameID22(frame);
  return true;
}

quint32 TID3v2Tag::FrameSizeAt(const uchar* h) const {
  // Version 2.2 sizes are three big-endian bytes.
  if (MajorVersion == 2) return (quint32(h[0]) << 16) | (h[1] << 8) | h[2];
  // A byte with its top bit set cannot be synchsafe.
  if (MajorVersion == 3 || FPlainFrameSizes || ((h[0] | h[1] | h[2] | h[3]) & 0x80)) return qFromBigEndian<quint32>(h);
  return DecodeSyncSafe(h, 4);
}

bool TID3v2Tag::FramesFillTag(const QByteArray& body, qsizetype pos) const {
  while (body.size() - pos >= 10 && body.at(pos) != '\0') {  // a zero byte starts the padding
    if (!ValidFrameID(body.constData() + pos, 4)) return false;
    // A size that runs past the body ends the loop with pos beyond the end, which the check below
    // rejects.
    pos += 10 + qsizetype(FrameSizeAt(reinterpret_cast<const uchar*>(body.constData() + pos + 4)));
  }
  return pos <= body.size();
}

qsizetype TID3v2Tag::NextFrameHeader(const QByteArray& body, qsizetype pos) const {
  const int idLength = MajorVersion == 2 ? 3 : 4;
  const int headerLength = MajorVersion == 2 ? 6 : 10;
  // Scans byte by byte for a valid identifier whose non-zero size fits in what remains after its
  // header.
  for (; body.size() - pos >= headerLength; ++pos) {
    if (!ValidFrameID(body.constData() + pos, idLength)) continue;
    const quint32 size = FrameSizeAt(reinterpret_cast<const uchar*>(body.constData() + pos + idLength));
    if (size > 0 && size <= quint32(body.size() - pos - headerLength)) return pos;
  }
  return body.size();
}

bool TID3v2Tag::LoadFrameData(TID3v2Frame& frame, const QByteArray& body, qsizetype& pos) {
  // After the identifier, version 2.2 has three size bytes; the later versions have four size
  // bytes and two flag bytes.
  const int headerRest = MajorVersion == 2 ? 3 : 6;
  if (body.size() - pos < headerRest) {
    // A header cut off by the body's end moves pos to the end, so loading stops.
    pos = body.size();
    return false;
  }
  const auto* h = reinterpret_cast<const uchar*>(body.constData() + pos);
  const quint32 size = FrameSizeAt(h);
  if (MajorVersion > 2) {
    frame.Flags = quint16((h[4] << 8) | h[5]);
    const quint16 f = frame.Flags;
    if (MajorVersion == 3) {
      frame.TagAlterPreservation = f & 0x8000;
      frame.FileAlterPreservation = f & 0x4000;
      frame.ReadOnly = f & 0x2000;
      frame.Compressed = f & 0x0080;
      frame.Encrypted = f & 0x0040;
      frame.GroupingIdentity = f & 0x0020;
      // In version 2.3, a compressed frame always carries a four-byte decompressed size.
      frame.DataLengthIndicator = frame.Compressed;
    } else {
      frame.TagAlterPreservation = f & 0x4000;
      frame.FileAlterPreservation = f & 0x2000;
      frame.ReadOnly = f & 0x1000;
      frame.GroupingIdentity = f & 0x0040;
      frame.Compressed = f & 0x0008;
      frame.Encrypted = f & 0x0004;
      frame.Unsynchronised = f & 0x0002;
      frame.DataLengthIndicator = f & 0x0001;
    }
  }
  pos += headerRest;
  if (size == 0) return true;  // an empty frame, kept as it is
  // A size beyond the tag's stated Size or the bytes left fails with pos already past the header.
  if (size > Size || size > quint32(body.size() - pos)) return false;
  const qsizetype end = pos + size;
  // Reads count big-endian bytes from inside the frame and advances pos; it gives -1 when the
  // frame lacks them, which callers clamp to 0.
  const auto take = [&](int count) -> qint64 {
    if (end - pos < count) return -1;
    const qint64 value = BigEndian(body, pos, count);
    pos += count;
    return value;
  };
  // The prefix fields come in a different order: version 2.3 has size, encryption method, group;
  // version 2.4 has group, encryption method, data length.
  if (MajorVersion == 3) {
    if (frame.Compressed) frame.DataLengthIndicatorValue = quint32(std::max<qint64>(0, take(4)));
    if (frame.Encrypted) frame.EncryptionMethod = quint8(std::max<qint64>(0, take(1)));
    if (frame.GroupingIdentity) frame.GroupIdentifier = quint8(std::max<qint64>(0, take(1)));
  } else if (MajorVersion == 4) {
    if (frame.GroupingIdentity) frame.GroupIdentifier = quint8(std::max<qint64>(0, take(1)));
    if (frame.Encrypted) frame.EncryptionMethod = quint8(std::max<qint64>(0, take(1)));
    if (frame.DataLengthIndicator) {
      const qint64 raw = take(4);
      if (raw >= 0) {
        // The four bytes are split out again so they can be decoded as a synchsafe value.
        const uchar bytes[4] = {uchar(raw >> 24), uchar(raw >> 16), uchar(raw >> 8), uchar(raw)};
        frame.DataLengthIndicatorValue = DecodeSyncSafe(bytes, 4);
      }
    }
  }
  QByteArray data = body.mid(pos, end - pos);
  pos = end;
  // Size is the count of stored data bytes after the prefix fields.
  frame.Size = quint32(data.size());
  if (frame.Encrypted) {
    frame.Stream = data;
    frame.Decoded = false;
    return true;
  }
  // Only version 2.4 sets frame-level unsynchronisation; version 2.2 and 2.3 bodies were already
  // restored as a whole.
  if (frame.Unsynchronised) data = RemoveUnsynchronisation(data);
  if (frame.Compressed) {
    QByteArray inflated;
    // On failure the frame keeps its bytes undecoded and Decoded false, but it stays in the list.
    if (!Inflate(data, inflated, frame.DataLengthIndicatorValue)) {
      frame.Stream = data;
      frame.Decoded = false;
      return true;
    }
    data = inflated;
  }
  frame.Stream = data;
  return true;
}
