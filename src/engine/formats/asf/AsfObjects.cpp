/*
 * Parses the header object of an ASF file, walks its child objects and the objects nested in the
 * header extension, and collects into a TAsfHeader the attribute names per tag object, the audio
 * format, the picture stream number, the packet size and where the data packets lie. When a
 * TAsfShownTag is passed, the same walk also fills it for display and clears its Regular flag
 * wherever the layout departs from what TagLib reads. ReadAsfStreamImage needs a TAsfHeader from
 * ReadAsfHeader: it steps through packets of that fixed size and rebuilds the first media object
 * of the picture stream from its fragments. CheckAsfObjects runs the header read alone and turns a
 * stored SaveRefusal into an exception.
 */
#include "AsfObjects.h"
#include "AsfShownTag.h"

#include "EngineError.h"
#include "FileReader.h"
#include "TagBounds.h"

#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>

namespace {

// Each object opens with one of these 16-byte identifiers, compared byte for byte with the
// object's first 16 bytes.
const QByteArray kHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
const QByteArray kData = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
const QByteArray kExtension = QByteArray::fromHex("b503bf5f2ea9cf118ee300c00c205365");
const QByteArray kDescription = QByteArray::fromHex("3326b2758e66cf11a6d900aa0062ce6c");
const QByteArray kExtendedDescription = QByteArray::fromHex("40a4d0d207e3d21197f000a0c95ea850");
const QByteArray kMetadata = QByteArray::fromHex("eacbf8c5af5b77488467aa8c44fa4cca");
const QByteArray kMetadataLibrary = QByteArray::fromHex("941c23449894d149a1411d134e457054");
const QByteArray kStreamProperties = QByteArray::fromHex("9107dcb7b7a9cf118ee600c00c205365");
const QByteArray kAudioMedia = QByteArray::fromHex("409e69f84d5bcf11a8fd00805f5c442b");
const QByteArray kFileProperties = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
const QByteArray kCodecList = QByteArray::fromHex("4052d1861d31d011a3a400a0c90348f6");
// Stream types that carry pictures: video (ffmpeg's attached picture), JFIF and degradable JPEG.
const QByteArray kImageMedia[] = {QByteArray::fromHex("c0ef19bc4d5bcf11a8fd00805f5c442b"),
                                  QByteArray::fromHex("00e11bb64e5bcf11a8fd00805f5c442b"),
                                  QByteArray::fromHex("e07d903515e4cf11a91700805f5c442b")};
constexpr qint64 kMaxImagePackets = 1 << 16;  // a picture comes in the first packets; no scan of the whole file
constexpr quint32 kMaxPacketBytes = 1 << 20;  // writers use a few kilobytes

// Every parse failure in this file carries the "Invalid ASF header: " prefix followed by the step
// that failed.
TEngineError Bad(const char* what) { return TEngineError(QStringLiteral("Invalid ASF header: %1").arg(QLatin1String(what))); }

// A cursor over one object's body that refuses to read past it.
class TBody {
public:
  // The cursor covers [from, to) of bytes and keeps a reference to it, so the array must outlive
  // the cursor.
  TBody(const QByteArray& bytes, qint64 from, qint64 to) : FBytes(bytes), FPos(from), FEnd(to) {}
  // Reads size bytes little-endian: 0x34 0x12 gives 0x1234.
  quint64 Read(int size, const char* what) {
    Need(size, what);
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | uchar(FBytes.at(FPos + i));
    FPos += size;
    return value;
  }
  void Skip(quint64 size, const char* what) {
    Need(size, what);
    FPos += qint64(size);
  }
  QByteArray Take(quint64 size, const char* what) {
    Need(size, what);
    FPos += qint64(size);
    return FBytes.mid(FPos - qint64(size), qint64(size));
  }
  qint64 Pos() const { return FPos; }
  qint64 Left() const { return FEnd - FPos; }

private:
  // Compares as unsigned, so a huge size from a corrupt length is caught here before any cast or
  // pointer step.
  void Need(quint64 size, const char* what) const {
    if (size > quint64(FEnd - FPos)) throw Bad(what);
  }
  const QByteArray& FBytes;
  qint64 FPos, FEnd;
};

// A name stored as "Title" plus a UTF-16 NUL decodes to "Title"; every trailing NUL is dropped.
QString AttributeName(const QByteArray& utf16) {
  QString name = QStringDecoder(QStringDecoder::Utf16LE).decode(utf16);
  while (name.endsWith(QChar(0))) name.chop(1);
  return name;
}

// The values of an attribute object: their names for ValueObjects, or, for showing, the whole
// attributes. TagLib reads the records one behind the other, so they must fill the object.
void ReadAttributes(const QByteArray& header, qint64 body, qint64 end, const QByteArray& guid, TAsfHeader& found,
                    TAsfShownTag* shown) {
  TBody cursor(header, body, end);
  // A 2-byte record count; any record running past end throws Bad through the cursor.
  const quint64 count = cursor.Read(2, "an attribute count");
  // Object index recorded per attribute: 0 for the extended content description, 1 for metadata, 2
  // for the metadata library.
  const int object = guid == kExtendedDescription ? 0 : guid == kMetadata ? 1 : 2;
  for (quint64 i = 0; i < count; ++i) {
    qint64 name = 0, value = 0;
    quint64 nameLength = 0, type = 0, valueLength = 0;
    // Extended description records: a 2-byte name length, the name, a 2-byte type, a 2-byte value
    // length and the value.
    if (guid == kExtendedDescription) {
      nameLength = cursor.Read(2, "a name length");
      name = cursor.Pos();
      cursor.Skip(nameLength, "an attribute name");
      type = cursor.Read(2, "an attribute type");
      valueLength = cursor.Read(2, "a value length");
      value = cursor.Pos();
      cursor.Skip(valueLength, "an attribute value");
    } else {  // metadata and metadata library records
      // Metadata records put all lengths first: 4 bytes of language and stream, a 2-byte name
      // length, a 2-byte type, a 4-byte data length, then the name and value.
      cursor.Read(4, "a record's language and stream");
      nameLength = cursor.Read(2, "a name length");
      type = cursor.Read(2, "a record type");
      valueLength = cursor.Read(4, "a data length");
      name = cursor.Pos();
      cursor.Skip(nameLength, "a record name");
      value = cursor.Pos();
      cursor.Skip(valueLength, "a record value");
    }
    if (shown)
      AsfShown::AddValue(header, AsfShown::Text(header, name, nameLength, *shown), object, type, value, valueLength, *shown);
    else
      found.ValueObjects[AttributeName(header.mid(name, qint64(nameLength)))].append(object);
  }
  // Bytes left after the last counted record mean the object is not filled as TagLib expects.
  if (shown && cursor.Left() != 0) shown->Regular = false;
}

// The stream's type and, for audio, its WAVEFORMATEX.
void ReadStreamProperties(const QByteArray& header, qint64 body, qint64 end, TAsfHeader& found) {
  TBody cursor(header, body, end);
  const QByteArray type = cursor.Take(16, "a stream type");
  // The stream type is followed by 16 bytes of error correction type and an 8-byte time offset
  // before the format length.
  cursor.Skip(16 + 8, "a stream's error correction and time offset");
  const quint64 formatLength = cursor.Read(4, "a stream's format length");
  cursor.Skip(4, "a stream's error correction length");
  // The low 7 bits of the flags are the stream number.
  const int number = int(cursor.Read(2, "a stream's flags") & 0x7F);
  cursor.Skip(4, "a stream's reserved bytes");
  // Only the first stream of an image type is kept as the picture stream.
  if (found.ImageStream == 0 && std::find(std::begin(kImageMedia), std::end(kImageMedia), type) != std::end(kImageMedia))
    found.ImageStream = number;
  // Only the first audio stream is read, and only when its format holds the 12 bytes read below.
  if (type != kAudioMedia || found.HasAudio || formatLength < 12) return;
  // The format cursor ends at the format length or at the object's end, whichever is nearer.
  TBody format(header, cursor.Pos(), cursor.Pos() + qint64(std::min<quint64>(formatLength, quint64(cursor.Left()))));
  format.Read(2, "the audio format tag");
  found.Channels = int(format.Read(2, "the channel count"));
  found.SampleRate = int(format.Read(4, "the sample rate"));
  // Clamped so a byte rate above INT32_MAX does not wrap when stored as int.
  found.BytesPerSecond = int(std::min<quint64>(format.Read(4, "the byte rate"), INT32_MAX));
  found.HasAudio = true;
}

// What TagLib reads of an object, for showing: tag objects only where it looks for them (the
// content descriptions at the top level, the metadata objects in the header extension).
void ShowObject(const QByteArray& header, const QByteArray& guid, qint64 body, qint64 end, int depth, TAsfShownTag& shown) {
  const bool top = depth == 0;
  if (guid == kFileProperties && top) AsfShown::ReadFileProperties(header, body, end, shown);
  if (guid == kStreamProperties && top) shown.StreamProperties = true;
  if (guid == kCodecList && top) AsfShown::ReadCodecList(header, body, end, shown);
  if (guid == kDescription && top) AsfShown::ReadDescription(header, body, end, shown);
  const bool description = guid == kDescription || guid == kExtendedDescription;
  const bool metadata = guid == kMetadata || guid == kMetadataLibrary;
  // Clears Regular when a content description sits inside the extension, or when a metadata object
  // sits at the top level.
  if ((description && !top) || (metadata && top)) shown.Regular = false;  // a tag object where TagLib does not read it
}

// Returns how many objects it walked.
quint64 ReadObjects(const QByteArray& header, qint64 from, qint64 to, int depth, TAsfHeader& found, TAsfShownTag* shown) {
  quint64 objects = 0;
  // Each object starts with a 16-byte identifier and an 8-byte size that counts these 24 bytes;
  // the count covers only this level, not objects nested in the extension.
  for (qint64 pos = from; pos < to; ++objects) {
    if (to - pos < 24) throw Bad("an object is cut short");
    const QByteArray guid = header.mid(pos, 16);
    const quint64 size = qFromLittleEndian<quint64>(header.constData() + pos + 16);
    if (size < 24 || size > quint64(to - pos)) throw Bad("an object runs past its parent");
    const qint64 end = pos + qint64(size);
    // The extension is entered only at the top level; 18 bytes precede its 4-byte size, which must
    // equal the rest of the object exactly.
    if (guid == kExtension && depth == 0) {
      TBody cursor(header, pos + 24, end);
      cursor.Skip(18, "the header extension");
      const quint64 data = cursor.Read(4, "the header extension's size");
      if (data != quint64(cursor.Left())) throw Bad("the header extension's size");
      ReadObjects(header, cursor.Pos(), end, depth + 1, found, shown);
    } else if (guid == kDescription) {
      TBody cursor(header, pos + 24, end);
      quint64 texts = 0;
      // The five 2-byte text lengths are summed and skipped, so texts that overrun the object
      // throw Bad.
      for (int i = 0; i < 5; ++i) texts += cursor.Read(2, "a description length");
      cursor.Skip(texts, "the content description's texts");
    } else if (guid == kExtendedDescription || guid == kMetadata || guid == kMetadataLibrary) {
      ReadAttributes(header, pos + 24, end, guid, found, shown);
    } else if (guid == kFileProperties) {
      TBody cursor(header, pos + 24, end);
      // 68 bytes precede the minimum and maximum packet sizes.
      cursor.Skip(16 + 8 * 6 + 4, "the file properties");
      const quint64 minimum = cursor.Read(4, "the packet size"), maximum = cursor.Read(4, "the packet size");
      found.PacketSize = minimum == maximum ? quint32(minimum) : 0;  // packets of one size, as the format asks
    } else if (guid == kStreamProperties) {
      // A failure inside a stream properties object is swallowed, but whatever that function
      // stored in found before it failed stays.
      try {
        ReadStreamProperties(header, pos + 24, end, found);
      } catch (const TEngineError&) {
        // a stream described too briefly tells nothing; TagLib reads what it can of it
      }
    }
    if (shown) ShowObject(header, guid, pos + 24, end, depth, *shown);
    pos = end;
  }
  return objects;
}
}  // namespace

TAsfHeader ReadAsfHeader(TFileSource& file, TAsfShownTag* shown) {
  TAsfHeader found;
  // The first 30 bytes hold the identifier, the 8-byte header size at 16 and the 4-byte object
  // count at 24.
  const QByteArray start = file.ReadAt(0, 30);
  if (start.size() < 30 || !start.startsWith(kHeader)) throw Bad("the header object is missing");
  const quint64 size = qFromLittleEndian<quint64>(start.constData() + 16);
  const quint32 count = qFromLittleEndian<quint32>(start.constData() + 24);
  if (size < 30 || size > quint64(file.Size())) throw Bad("the header runs past the file");
  TagBounds::CheckSize(qint64(size), kMaxAsfHeaderBytes, QStringLiteral("The ASF header"));
  // Each object takes at least 24 bytes, so a 1000-byte header can hold at most (1000 - 30) / 24 =
  // 40.
  if (count > (size - 30) / 24) throw Bad("more objects than the header holds");
  const QByteArray header = file.ReadAt(0, qint64(size));
  if (header.size() != qint64(size)) throw Bad("the header cannot be read");
  // TagLib reads as many objects as the header says, one behind the other.
  if (ReadObjects(header, 30, qint64(size), 0, found, shown) != count && shown) shown->Regular = false;
  if (shown) AsfShown::SortValues(*shown);
  const QByteArray data = file.ReadAt(qint64(size), 24);
  // The data object must begin right where the header ends.
  if (data.size() < 24 || !data.startsWith(kData)) throw Bad("the data object is not where the header ends");
  const quint64 dataSize = qFromLittleEndian<quint64>(data.constData() + 16);
  // A streamed file may leave the size 0; any other must lie inside the file.
  if (dataSize != 0 && dataSize < 24) throw Bad("the data object is too small");
  // A size past the file's end does not stop the read; it only records the refusal that
  // CheckAsfObjects raises.
  if (dataSize > quint64(file.Size()) - size)
    found.SaveRefusal = QStringLiteral("The ASF data object runs past the end of the file (the file is cut short); "
                                       "its tags are read, but it is not written");
  // 50 = 24 bytes of object header plus 16 + 8 + 2 bytes.
  found.PacketsStart = qint64(size) + 50;  // behind the data object's file id, packet count and reserved bytes
  // A size of 0, a size under 50 or one past the file lets the packets run to the file's end.
  found.PacketsEnd = dataSize >= 50 && dataSize <= quint64(file.Size()) - size ? qint64(size + dataSize) : file.Size();
  return found;
}

namespace {
// A field whose width a packet's flags give in two bits: none, a byte, a word or a double word.
quint64 ReadSized(TBody& cursor, int type, const char* what) { return type == 0 ? 0 : cursor.Read(type == 3 ? 4 : type, what); }

// The picture's bytes as its fragments arrive, each at its offset into the media object.
struct TImageObject {
  // Received sums the sizes of the fragments copied; an object of size 0 counts as complete as
  // soon as it is started.
  bool Started = false;
  quint64 Number = 0;
  QByteArray Bytes;
  qint64 Received = 0;
  bool Complete() const { return Started && Received == Bytes.size(); }
};

// One payload of the image stream: the first media object is kept, fragment by fragment.
void TakeFragment(TImageObject& image, quint64 number, quint64 offset, const QByteArray& replicated, const QByteArray& data) {
  // The first fragment of the picture stream fixes the media object number and, from the first 4
  // replicated bytes, the object's size; fewer than 8 replicated bytes are refused.
  if (!image.Started) {
    if (replicated.size() < 8) throw Bad("an image fragment without its object size");
    const qint64 size = qFromLittleEndian<quint32>(replicated.constData());
    TagBounds::CheckSize(size, TagBounds::kMaxPictureBytes, QStringLiteral("The picture stream"));
    image = {true, number, QByteArray(size, '\0'), 0};
  }
  if (number != image.Number) return;  // a later picture
  // Checks offset against the size before subtracting, so the bounds test cannot wrap.
  if (offset > quint64(image.Bytes.size()) || quint64(data.size()) > quint64(image.Bytes.size()) - offset)
    throw Bad("an image fragment runs past its object");
  std::copy(data.begin(), data.end(), image.Bytes.begin() + qint64(offset));
  image.Received += data.size();
}

void ReadPacket(const QByteArray& packet, int stream, TImageObject& image) {
  TBody cursor(packet, 0, packet.size());
  quint64 flags = cursor.Read(1, "a packet's flags");
  // When bit 0x80 is set, the low 4 bits give the length of the error correction data, and the
  // real flags byte follows it.
  if (flags & 0x80) {  // error correction data first
    cursor.Skip(flags & 0x0F, "a packet's error correction");
    flags = cursor.Read(1, "a packet's flags");
  }
  const quint64 properties = cursor.Read(1, "a packet's properties");
  // Properties bits 0-1, 2-3 and 4-5 give the widths of the replicated data length, the offset and
  // the object number.
  const int replicatedType = properties & 3, offsetType = (properties >> 2) & 3, objectType = (properties >> 4) & 3;
  // Flag bits 5-6, 1-2 and 3-4 give the widths of the packet length, sequence and padding.
  const quint64 length = ReadSized(cursor, (flags >> 5) & 3, "a packet length");
  ReadSized(cursor, (flags >> 1) & 3, "a packet sequence");
  const quint64 padding = ReadSized(cursor, (flags >> 3) & 3, "a packet's padding");
  cursor.Skip(4 + 2, "a packet's send time and duration");
  const bool several = flags & 1;
  // Without bit 0 a packet has one payload; with it, a byte holds the payload count in its low 6
  // bits and the payload length width in its top 2 bits.
  const quint64 payloadFlags = several ? cursor.Read(1, "a packet's payload count") : 0x01;
  // A zero or oversized packet length falls back to the whole packet.
  const qint64 end = length > 0 && length <= quint64(packet.size()) ? qint64(length) : packet.size();
  for (quint64 i = 0; i < (payloadFlags & 0x3F) && !image.Complete(); ++i) {
    const int number = int(cursor.Read(1, "a payload's stream") & 0x7F);
    const quint64 object = ReadSized(cursor, objectType, "a media object number");
    const quint64 offset = ReadSized(cursor, offsetType, "a media object offset");
    const QByteArray replicated = cursor.Take(ReadSized(cursor, replicatedType, "a replicated data length"), "replicated data");
    const qint64 left = end - cursor.Pos() - qint64(std::min<quint64>(padding, quint64(end)));
    // A single payload takes all bytes up to end minus padding: end 3200, 20 bytes read and
    // padding 100 give 3080.
    const quint64 size = several ? ReadSized(cursor, (payloadFlags >> 6) & 3, "a payload length") : quint64(std::max<qint64>(left, 0));
    const QByteArray data = cursor.Take(size, "a payload");
    if (number == stream && replicated.size() != 1) TakeFragment(image, object, offset, replicated, data);  // 1: compressed, never a picture
  }
}
}  // namespace

QByteArray ReadAsfStreamImage(TFileSource& file, const TAsfHeader& header) {
  // No picture stream, mixed packet sizes (stored as 0) or packet sizes outside 16 bytes to 1 MiB
  // give no picture.
  if (header.ImageStream == 0 || header.PacketSize < 16 || header.PacketSize > kMaxPacketBytes) return {};
  TImageObject image;
  qint64 packets = 0;
  // Packets are fixed-size and laid end to end; the loop stops at the last whole packet or once
  // the picture is complete.
  for (qint64 pos = header.PacketsStart; pos + header.PacketSize <= header.PacketsEnd && !image.Complete(); pos += header.PacketSize) {
    if (++packets > kMaxImagePackets) return {};
    const QByteArray packet = file.ReadAt(pos, header.PacketSize);
    // A short read gives up on the picture, while a Bad thrown by ReadPacket reaches the caller.
    if (packet.size() != qint64(header.PacketSize)) return {};
    ReadPacket(packet, header.ImageStream, image);
  }
  // A picture still missing fragments when the packets run out is dropped.
  return image.Complete() ? image.Bytes : QByteArray();
}

void CheckAsfObjects(TFileSource& file) {
  // Parse errors throw from ReadAsfHeader itself; the refusal text is raised only when the rest of
  // the header reads.
  const TAsfHeader header = ReadAsfHeader(file);
  if (!header.SaveRefusal.isEmpty()) throw TEngineError(header.SaveRefusal);
}
