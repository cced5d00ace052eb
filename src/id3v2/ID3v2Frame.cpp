/*
 * Handles four-byte frame identifiers, synchsafe integers, unsynchronisation removal and the
 * conversion of version 2.2 frames to the later layout. ConvertFrameID22 looks up a
 * three-character identifier in kFrames22 and replaces it with the four-character one. For PIC it
 * also calls ConvertPICFrame. That function uses ReadDescription to split the old content, then
 * rebuilds it as APIC with a UTF-16 description.
 */
#include "ID3v2Frame.h"

#include <cstring>

TFrameID MakeFrameID(const char* id) {
  TFrameID frameId{};
  // Copying stops at a zero byte or after four characters, so "PIC" becomes P, I, C and the zero
  // already in frameId; longer strings are cut to four.
  for (int i = 0; i < 4 && id[i]; ++i) frameId[i] = id[i];
  return frameId;
}

QString FrameIDToString(const TFrameID& id) {
  QString text;
  // All four bytes are appended, so a version 2.2 identifier gives a four-character string whose
  // last character is QChar(0).
  for (char c : id) text += QChar(uchar(c));
  return text;
}

bool FrameIDEquals(const TFrameID& id, const QString& text) {
  for (int i = 0; i < 4; ++i) {
    // Characters past the end of text count as zero, so "TIT" matches only an identifier with a
    // zero fourth byte; only each character's low byte is compared.
    const char expected = i < text.size() ? char(text.at(i).unicode() & 0xFF) : '\0';
    if (id[i] != expected) return false;
  }
  return true;
}

bool ValidFrameID(const char* bytes, int length) {
  for (int i = 0; i < length; ++i) {
    const char c = bytes[i];
    // Only uppercase ASCII letters and digits pass, so a zero padding byte fails.
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

quint32 DecodeSyncSafe(const uchar* bytes, int count) {
  quint32 value = 0;
  // Each byte adds seven bits and its top bit is ignored: 00 00 02 01 gives 2*128+1 = 257.
  for (int i = 0; i < count; ++i) value = value * 128 + (bytes[i] & 0x7F);
  return value;
}

QByteArray RemoveUnsynchronisation(const QByteArray& data) {
  QByteArray out;
  out.reserve(data.size());
  bool afterFF = false;
  for (const char c : data) {
    // afterFF follows the previous input byte, so FF 00 00 drops only the first 00 and gives FF
    // 00.
    if (!(afterFF && c == '\0')) out.append(c);
    afterFF = uchar(c) == 0xFF;
  }
  return out;
}

namespace {
// Pairs of version 2.2 and four-character identifiers, searched in order by ConvertFrameID22; the
// first match wins.
constexpr const char* kFrames22[][2] = {
    {"TYE", "TYER"}, {"TCO", "TCON"}, {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "ENCR"},
    {"CRM", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "TIPL"}, {"LNK", "LINK"},
    {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
    {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCR", "TCOP"}, {"TDA", "TDAT"},
    {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"},
    {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
    {"TOT", "TOAL"}, {"TDR", "TRDA"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"},
    {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"},
    {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"},
    {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"}, {"PIC", "APIC"},
    // iTunes' own frames in version 2.2 tags: compilation and the sort orders.
    {"TCP", "TCMP"}, {"TST", "TSOT"}, {"TSA", "TSOA"}, {"TSP", "TSOP"}, {"TS2", "TSO2"}, {"TSC", "TSOC"}};

// A description in the PIC encoding, up to its terminator; pos ends after it.
QString ReadDescription(const QByteArray& data, qsizetype& pos, int encoding) {
  // Encodings 1 and 2 use two-byte units, so the terminator is a zero pair found at even offsets
  // from pos.
  if (encoding == 1 || encoding == 2) {
    qsizetype end = pos;
    while (end + 1 < data.size() && (data.at(end) || data.at(end + 1))) end += 2;
    QByteArray units = data.mid(pos, end - pos);
    // pos moves past the two-byte terminator, or to the end when there is none.
    pos = std::min(end + 2, data.size());
    bool little = encoding == 1;
    // Encoding 1 starts with a byte order mark: FE FF means big-endian and anything else
    // little-endian. The two mark bytes are removed either way, while encoding 2 is read
    // big-endian as it stands.
    if (encoding == 1 && units.size() >= 2) {
      little = !(uchar(units.at(0)) == 0xFE && uchar(units.at(1)) == 0xFF);
      units.remove(0, 2);
    }
    QString text;
    // An odd trailing byte is ignored.
    for (qsizetype i = 0; i + 1 < units.size(); i += 2)
      text += QChar(little ? uchar(units.at(i)) | (uchar(units.at(i + 1)) << 8) : (uchar(units.at(i)) << 8) | uchar(units.at(i + 1)));
    return text;
  }
  // Single-byte encodings end at one zero byte; encoding 3 is UTF-8 and the others are Latin-1.
  qsizetype end = data.indexOf('\0', pos);
  if (end < 0) end = data.size();
  const QByteArray bytes = data.mid(pos, end - pos);
  pos = std::min(end + 1, data.size());
  return encoding == 3 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}
}  // namespace

void ConvertFrameID22(TID3v2Frame& frame) {
  // A frame matches only with a zero fourth byte, so an identifier that already has four
  // characters stays unchanged. An identifier not in the table keeps its three characters.
  for (const auto& [old, replacement] : kFrames22)
    if (std::memcmp(frame.ID.data(), old, 3) == 0 && frame.ID[3] == '\0') {
      const bool picture = std::strcmp(old, "PIC") == 0;
      frame.ID = MakeFrameID(replacement);
      if (picture) ConvertPICFrame(frame);
      return;
    }
}

void ConvertPICFrame(TID3v2Frame& frame) {
  const QByteArray& data = frame.Stream;
  // The content needs an encoding byte, a three-character image format and a picture type. Shorter
  // content is left as stored, even though the identifier is already APIC.
  if (data.size() < 5) return;
  const int encoding = uchar(data.at(0));
  const QString format = QString::fromLatin1(data.mid(1, 3)).toUpper();
  const quint8 pictureType = quint8(data.at(4));
  qsizetype pos = 5;
  const QString description = ReadDescription(data, pos, encoding);
  // An unknown format is kept, in uppercase, as the MIME type.
  QString mime = format;
  if (format == QLatin1String("JPG")) mime = QStringLiteral("image/jpeg");
  else if (format == QLatin1String("PNG")) mime = QStringLiteral("image/png");
  else if (format == QLatin1String("GIF")) mime = QStringLiteral("image/gif");
  else if (format == QLatin1String("BMP")) mime = QStringLiteral("image/bmp");
  QByteArray apic;
  // The new content has encoding 1, a zero-terminated Latin-1 MIME type, the picture type and then
  // a little-endian byte order mark.
  apic.append('\x01').append(mime.toLatin1()).append('\0').append(char(pictureType)).append("\xFF\xFE", 2);
  // Each character is written low byte first, to match the mark.
  for (const QChar c : description) apic.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  // Two zero bytes end the description, and whatever follows it in the old content is copied as
  // the picture data.
  apic.append("\0\0", 2).append(data.mid(pos));
  frame.Stream = apic;
  frame.Size = quint32(apic.size());
}
