// The content readers: text, comment and lyrics, user text and picture frames in the four
// text encodings. They never raise: a short or odd frame gives what could be read.
#include "ID3v2Tag.h"

#include <cmath>

namespace {
// The values the first byte of a frame can hold. Higher bytes are handled by each reader in its
// own way.
enum Encoding { Iso88591 = 0, Utf16Bom = 1, Utf16BE = 2, Utf8 = 3 };

// Reads strings from one frame's data.
class TFrameReader {
public:
  // Keeps a reference, so the frame data must outlive the reader. Reading starts at offset 0.
  explicit TFrameReader(const QByteArray& data) : FData(data) {}
  bool AtEnd() const { return FPos >= FData.size(); }
  // Returns 0 to 255 and advances, or -1 at the end without moving.
  int Byte() { return AtEnd() ? -1 : uchar(FData.at(FPos++)); }
  // Goes back to the very start of the data, not back by one byte.
  void Back() { FPos = 0; }
  // Near the end this returns fewer than `count` bytes, and the position stops at the end.
  QByteArray Bytes(qsizetype count) {
    const QByteArray bytes = FData.mid(FPos, count);
    FPos = std::min(FPos + count, FData.size());
    return bytes;
  }
  QByteArray Rest() { return Bytes(FData.size() - FPos); }

  // Bytes up to a zero byte (dropped) or the end.
  QByteArray ToZeroByte() {
    // For example, "ab\0cd" gives "ab" and then "cd", leaving the position at the end.
    qsizetype end = FData.indexOf('\0', FPos);
    if (end < 0) end = FData.size();
    const QByteArray bytes = FData.mid(FPos, end - FPos);
    FPos = std::min(end + 1, FData.size());
    return bytes;
  }
  // UTF-16 units up to a zero unit (dropped) or the end.
  QString ToZeroUnit(bool littleEndian) {
    QString text;
    // An odd trailing byte is never read. For example, little-endian 61 00 00 00 gives "a".
    while (FPos + 1 < FData.size()) {
      const ushort unit = Unit(littleEndian);
      if (unit == 0) return text;
      text += QChar(unit);
    }
    FPos = FData.size();
    return text;
  }
  // A byte order mark at the current position: true and the order, or false and nothing read.
  bool Mark(bool& littleEndian) {
    if (FPos + 1 >= FData.size()) return false;
    const uchar a = uchar(FData.at(FPos)), b = uchar(FData.at(FPos + 1));
    if (!((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF))) return false;
    littleEndian = a == 0xFF;
    FPos += 2;
    return true;
  }
  // Skips bytes until a byte order mark has been passed.
  bool SkipToMark(bool& littleEndian) {
    // Advances one byte at a time, so a mark at an odd offset is found too. On failure the
    // position is left at the last byte.
    while (FPos + 1 < FData.size()) {
      if (Mark(littleEndian)) return true;
      ++FPos;
    }
    return false;
  }
  // To the end, each inner zero unit or byte a line break and a last one dropped; each value
  // after the first may bring its own byte order mark.
  QString UnitsToEnd(bool littleEndian) {
    // For example, units "a", 0, "b", 0 give "a\r\nb": an inner zero becomes a line break, and the
    // final zero adds nothing.
    QString text;
    while (FPos + 1 < FData.size()) {
      const ushort unit = Unit(littleEndian);
      if (unit != 0) {
        text += QChar(unit);
      } else if (FPos + 1 < FData.size()) {
        text += QStringLiteral("\r\n");
        // Consumes an optional mark after each break, which may switch the byte order for the next
        // value.
        Mark(littleEndian);
      }
    }
    FPos = FData.size();
    return text;
  }
  QByteArray BytesToEnd() {
    // The same as UnitsToEnd for single bytes: "a\0b\0" gives "a\r\nb".
    QByteArray bytes;
    while (!AtEnd()) {
      const char c = FData.at(FPos++);
      if (c != '\0') bytes.append(c);
      else if (!AtEnd()) bytes.append("\r\n");
    }
    return bytes;
  }

private:
  // Callers check that two bytes remain before calling.
  ushort Unit(bool littleEndian) {
    const uchar a = uchar(FData.at(FPos)), b = uchar(FData.at(FPos + 1));
    FPos += 2;
    return littleEndian ? ushort(a | (b << 8)) : ushort((a << 8) | b);
  }

  const QByteArray& FData;
  qsizetype FPos = 0;
};

QString Latin1(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

// A counter of any length, big-endian; one past 63 bits saturates.
qint64 Counter(const QByteArray& bytes) {
  // An absent counter is -1. For example, 00 00 01 00 gives 256.
  if (bytes.isEmpty()) return -1;
  quint64 value = 0;
  for (const char c : bytes) {
    // Stops before a shift would lose high bits; eight bytes of FF return INT64_MAX.
    if (value > (quint64(INT64_MAX) >> 8)) return INT64_MAX;
    value = (value << 8) | uchar(c);
  }
  return qint64(std::min<quint64>(value, INT64_MAX));
}

// A zero-ended string in the frame's encoding (descriptions).
QString Described(TFrameReader& reader, int encoding) {
  // UTF-16 without a mark is read little-endian. Any other value, including -1 for a missing byte,
  // is read as Latin-1.
  bool little = true;
  switch (encoding) {
    case Utf16Bom: return reader.Mark(little) ? reader.ToZeroUnit(little) : reader.ToZeroUnit(true);
    case Utf16BE: return reader.ToZeroUnit(false);
    case Utf8: return QString::fromUtf8(reader.ToZeroByte());
    default: return Latin1(reader.ToZeroByte());
  }
}
}  // namespace

QString TID3v2Tag::GetUnicodeText(const QString& id, bool returnNativeText) const {
  return GetUnicodeText(FrameExists(id), returnNativeText);
}

QString TID3v2Tag::GetUnicodeText(int index, bool returnNativeText) const {
  // An index out of range or an undecoded frame gives empty text.
  if (index < 0 || index >= FrameCount() || !Frames[size_t(index)].Decoded) return {};
  TFrameReader reader(Frames[size_t(index)].Stream);
  int encoding = reader.Byte();
  if (encoding < 0) return {};
  if (encoding > Utf8) {  // no encoding byte: all of it is ISO-8859-1
    reader.Back();
    encoding = Iso88591;
  }
  bool little = true;
  switch (encoding) {
    // Without a byte order mark the text is empty, unlike descriptions, which fall back to
    // little-endian.
    case Utf16Bom: return reader.Mark(little) ? reader.UnitsToEnd(little) : QString();
    case Utf16BE: return reader.UnitsToEnd(false);
    case Utf8: {
      const QByteArray bytes = reader.BytesToEnd();
      // With `returnNativeText` set, the UTF-8 bytes are widened one by one instead of decoded.
      return returnNativeText ? Latin1(bytes) : QString::fromUtf8(bytes);
    }
    default: return Latin1(reader.BytesToEnd());
  }
}

// Shared by comments and lyrics: the encoding byte, 3 language bytes, a zero-ended description,
// then zero-ended text. Encoding values above 3 read as Latin-1.
QString TID3v2Tag::GetUnicodeContent(int index, QByteArray& languageID, QString& description) const {
  languageID.clear();
  description.clear();
  if (index < 0 || index >= FrameCount() || !Frames[size_t(index)].Decoded) return {};
  TFrameReader reader(Frames[size_t(index)].Stream);
  const int encoding = reader.Byte();
  if (encoding < 0) return {};
  languageID = reader.Bytes(3);
  bool little = true;
  switch (encoding) {
    case Utf16Bom:
      description = reader.Mark(little) ? reader.ToZeroUnit(little) : reader.ToZeroUnit(true);
      // The text brings its own mark; without one after the description, the text is empty.
      return reader.SkipToMark(little) ? reader.ToZeroUnit(little) : QString();
    case Utf16BE:
      description = reader.ToZeroUnit(false);
      // Text stops at its first zero, so values after it are not returned, unlike with UnitsToEnd.
      return reader.ToZeroUnit(false);
    case Utf8:
      description = QString::fromUtf8(reader.ToZeroByte());
      return QString::fromUtf8(reader.ToZeroByte());
    default:
      description = Latin1(reader.ToZeroByte());
      return Latin1(reader.ToZeroByte());
  }
}

QString TID3v2Tag::GetUnicodeComment(int index, QByteArray& languageID, QString& description) const {
  return GetUnicodeContent(index, languageID, description);
}

QString TID3v2Tag::GetUnicodeLyrics(int index, QByteArray& languageID, QString& description) const {
  return GetUnicodeContent(index, languageID, description);
}

// The text after the description runs to the end, with line breaks between values. A missing
// encoding byte or one above 3 gives empty results.
QString TID3v2Tag::GetUnicodeUserDefinedTextInformation(int index, QString& description) const {
  description.clear();
  if (index < 0 || index >= FrameCount() || !Frames[size_t(index)].Decoded) return {};
  TFrameReader reader(Frames[size_t(index)].Stream);
  const int encoding = reader.Byte();
  bool little = true;
  switch (encoding) {
    case Utf16Bom:
      description = reader.Mark(little) ? reader.ToZeroUnit(little) : reader.ToZeroUnit(true);
      return reader.SkipToMark(little) ? reader.UnitsToEnd(little) : QString();
    case Utf16BE:
      description = reader.ToZeroUnit(false);
      return reader.UnitsToEnd(false);
    case Utf8:
      description = QString::fromUtf8(reader.ToZeroByte());
      return QString::fromUtf8(reader.BytesToEnd());
    case Iso88591:
      description = Latin1(reader.ToZeroByte());
      return Latin1(reader.BytesToEnd());
    default:
      return {};
  }
}

// Reads the whole picture and discards it; only the fields are kept.
bool TID3v2Tag::GetUnicodeCoverPictureInfo(int index, QString& mimeType, QString& description, int& coverType) const {
  QByteArray picture;
  return GetUnicodeCoverPictureStream(index, picture, mimeType, description, coverType);
}

bool TID3v2Tag::GetUnicodeCoverPictureStream(int index, QByteArray& pictureStream, QString& mimeType,
                                             QString& description, int& coverType) const {
  pictureStream.clear();
  mimeType.clear();
  description.clear();
  coverType = 0;
  // An empty frame returns false with every output cleared.
  if (index < 0 || index >= FrameCount() || !Frames[size_t(index)].Decoded || Frames[size_t(index)].Stream.isEmpty())
    return false;
  TFrameReader reader(Frames[size_t(index)].Stream);
  const int encoding = reader.Byte();
  // The MIME type is zero-ended Latin-1 whatever the encoding byte says.
  mimeType = Latin1(reader.ToZeroByte());
  // A missing picture-type byte gives 0.
  coverType = std::max(0, reader.Byte());
  description = Described(reader, encoding);
  pictureStream = reader.Rest();
  return true;
}

namespace {
// Returns null for an index out of range or an undecoded frame, so callers return their defaults.
const QByteArray* DecodedData(const std::vector<TID3v2Frame>& frames, int index) {
  if (index < 0 || index >= int(frames.size()) || !frames[size_t(index)].Decoded) return nullptr;
  return &frames[size_t(index)].Stream;
}
}  // namespace

QString TID3v2Tag::GetUnicodeURL(int index, QString& description) const {
  description.clear();
  const QByteArray* data = DecodedData(Frames, index);
  if (!data) return {};
  TFrameReader reader(*data);
  // Only WXXX carries an encoding byte and a description before the URL; in other URL frames the
  // data starts with it. The URL ends at its first zero byte.
  if (FrameIDEquals(Frames[size_t(index)].ID, QStringLiteral("WXXX"))) description = Described(reader, reader.Byte());
  return Latin1(reader.ToZeroByte());
}

QString TID3v2Tag::GetOwnerAndData(int index, QByteArray& data) const {
  data.clear();
  const QByteArray* stream = DecodedData(Frames, index);
  if (!stream) return {};
  TFrameReader reader(*stream);
  // The owner is read up to the first zero byte; everything after it is returned unread.
  const QString owner = Latin1(reader.ToZeroByte());
  data = reader.Rest();
  return owner;
}

QString TID3v2Tag::GetPopularimeter(int index, int& rating, qint64& playCount) const {
  rating = 0;
  playCount = -1;
  const QByteArray* data = DecodedData(Frames, index);
  if (!data) return {};
  TFrameReader reader(*data);
  const QString email = Latin1(reader.ToZeroByte());
  // The rating is 0 when its byte is missing. The play count is -1 when no counter bytes follow.
  rating = std::max(0, reader.Byte());
  playCount = Counter(reader.Rest());
  return email;
}

qint64 TID3v2Tag::GetPlayCounter(int index) const {
  const QByteArray* data = DecodedData(Frames, index);
  return data ? Counter(*data) : -1;
}

bool TID3v2Tag::GetRelativeVolume(int index, QString& identification, double& gainDb, double& peak) const {
  constexpr int kMasterVolume = 1;
  identification.clear();
  gainDb = 0;
  peak = -1;
  const QByteArray* data = DecodedData(Frames, index);
  if (!data) return false;
  TFrameReader reader(*data);
  identification = Latin1(reader.ToZeroByte());
  // Channels follow one another: type, gain in 1/512 dB (signed), peak bits, peak bytes.
  while (!reader.AtEnd()) {
    const int channel = reader.Byte();
    const QByteArray gain = reader.Bytes(2);
    const int bits = reader.Byte();
    // The number of whole bytes for `bits`: 16 gives 2, 12 gives 2, 0 gives 0.
    const qsizetype peakBytes = (qMax(bits, 0) + 7) / 8;
    const QByteArray peakValue = reader.Bytes(peakBytes);
    // A channel cut short fails the whole frame.
    if (gain.size() < 2 || bits < 0 || peakValue.size() < peakBytes) return false;
    if (channel != kMasterVolume) continue;
    // The gain is a signed big-endian count of 1/512 dB: FC 00 is -1024, which is -2.0 dB.
    gainDb = qint16(quint16(uchar(gain[0]) << 8 | uchar(gain[1]))) / 512.0;
    double value = 0;
    for (const char c : peakValue) value = value * 256 + uchar(c);
    // The peak is scaled by 2^(1 - bits): with 16 bits and value 0x8000, 32768 × 2^-15 gives 1.0.
    // With 0 bits the peak stays -1.
    if (bits > 0) peak = std::ldexp(value, 1 - bits);
    return true;
  }
  // With no master channel the result is false, but `identification` has already been filled.
  return false;
}

// The MIME type is Latin-1; the file name and description use the frame's encoding, and the rest
// is the object. The description is what is returned.
QString TID3v2Tag::GetUnicodeObject(int index, QString& mimeType, QString& fileName, QByteArray& data) const {
  mimeType.clear();
  fileName.clear();
  data.clear();
  const QByteArray* stream = DecodedData(Frames, index);
  if (!stream) return {};
  TFrameReader reader(*stream);
  const int encoding = reader.Byte();
  mimeType = Latin1(reader.ToZeroByte());
  fileName = Described(reader, encoding);
  const QString description = Described(reader, encoding);
  data = reader.Rest();
  return description;
}
