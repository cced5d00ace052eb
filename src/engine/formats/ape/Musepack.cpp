// Musepack: stream version 7 headers, and the packets of stream version 8 that today's encoder
// writes; the tag is APEv2.
#include "ApeFamily.h"
#include "ApeFamilyHandler.h"
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "UnitRoutines.h"

#include <QtEndian>
#include <cmath>

namespace {
// The bit field word plus the frame count.
constexpr qint64 kSV4To6HeaderSize = 8;
constexpr qint64 kSV7HeaderSize = 32;
// Indexed by two bits in stream version 7 and by three in version 8, where indexes 4 to 7 find no
// rate.
constexpr int kSampleRates[] = {44100, 48000, 37800, 32000};
constexpr int kSamplesPerFrame = 1152;

struct Profile {
  int nibble;
  const char* name;
};
// The profile nibble in table order gives ProfileID 1 to 12.
constexpr Profile kProfiles[] = {{8, "Thumb"},        {9, "Radio"},         {10, "Standard"},
                                 {11, "Xtreme"},      {12, "Insane"},       {13, "BrainDead"},
                                 {14, "--quality 9"}, {15, "--quality 10"}, {5, "--quality 0"},
                                 {6, "--quality 1"},  {7, "Telephone"},     {1, "Experimental"}};

// The table position plus one; an unlisted nibble such as 2 gives 0.
quint8 ProfileFromNibble(int nibble) {
  for (int i = 0; i < int(std::size(kProfiles)); ++i)
    if (kProfiles[i].nibble == nibble) return quint8(i + 1);
  return 0;
}

QString ProfileName(quint8 id) {
  // 0 and any ID past the table show as "Unknown".
  return id >= 1 && id <= std::size(kProfiles) ? QLatin1String(kProfiles[id - 1].name) : QStringLiteral("Unknown");
}

// 3.50 becomes "3.5 dB" and -1.25 stays "-1.25 dB"; only one trailing zero goes, so 3.00 gives
// "3.0 dB".
QString GainText(const QLocale& locale, double decibels) {
  QString text = locale.toString(decibels, 'f', 2);  // "0.0#": a second decimal only when needed
  if (text.endsWith(u'0')) text.chop(1);
  return text + QStringLiteral(" dB");
}

QString EncoderText(int v) {
  // v is the encoder byte: 0 is unknown, a multiple of ten is a release (120 gives "Version 1.2
  // Release"), and otherwise an even value is a beta (116 gives "Version 1.16 Beta") and an odd
  // one an alpha.
  if (v == 0) return QStringLiteral("Version Unknown");
  if (v % 10 == 0) return QStringLiteral("Version %1.%2 Release").arg(v / 100).arg((v / 10) % 10);
  // Padded to two digits, so 105 gives "1.05".
  const QString minor = QStringLiteral("%1").arg(v % 100, 2, 10, QLatin1Char('0'));
  return QStringLiteral("Version %1.%2 %3").arg(v / 100).arg(minor, v % 2 == 0 ? QStringLiteral("Beta") : QStringLiteral("--Alpha--"));
}

// A stream version 8 size: 7 bits a byte, most significant first, the top bit saying "more".
quint64 ReadVarint(TByteCursor& cursor) {
  // Bytes 0x81 0x05 give (1 << 7) | 5 = 133; a ninth byte still flagged "more" is an error.
  quint64 value = 0;
  for (int i = 0; i < 9; ++i) {
    const quint8 byte = cursor.ReadU8("a size");
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return value;
  }
  throw TEngineError(QStringLiteral("a Musepack packet size is too long"));
}
}  // namespace

class TMusepack : public TApeFamilyHandler {
public:
  // Info binds the engine's FileInfo, which the stream readers fill.
  explicit TMusepack(TAudioFile& engine) : TApeFamilyHandler(engine), Info(engine.Info) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;

private:
  bool ReadStreamVersion4To6(const QByteArray& header);
  void ReadStreamVersion7(const QByteArray& header);
  void ReadStreamVersion8(TFileSource& file);

  FileInfo& Info;
  // What the stream header gives beside the analysis' common results.
  quint8 FStreamVersion = 0;
  quint8 FProfileID = 0;
  int FTotalFrames = 0;
};

std::unique_ptr<TFormatHandler> MakeMusepack(TAudioFile& engine) { return std::make_unique<TMusepack>(engine); }

bool TMusepack::Analyze(TFileSource& file) {
  // Reset so nothing of an earlier analysis survives a failed one.
  FStreamVersion = FProfileID = 0;
  FTotalFrames = 0;
  F.RunTagProbes(file, true, true);
  // 32 bytes cover a stream version 7 header; each branch handles a shorter read itself.
  const QByteArray header = file.ReadAt(Info.ID3v2Size, kSV7HeaderSize);
  if (header.startsWith("MPCK")) {
    ReadStreamVersion8(file);
  } else if (!header.startsWith("MP+") && ReadStreamVersion4To6(header)) {
    Tag.CheckAPEFooter(file, Info.ID3v2Size + kSV4To6HeaderSize);
  } else {
    // Only "MP+" with byte 3 equal to 7 in a full 32-byte read counts as version 7.
    FStreamVersion = header.size() == kSV7HeaderSize && quint8(header.at(3)) == 0x07 ? 7 : 0;
    // A header that is neither version 8, a valid version 4 to 6 word, nor "MP+" fails here.
    if (!header.startsWith("MP+")) throw TEngineError(QStringLiteral("Invalid file signature"));
    if (FStreamVersion != 7) throw TEngineError(QStringLiteral("File is not stream version 7"));
    ReadStreamVersion7(header);
    Tag.CheckAPEFooter(file, Info.ID3v2Size + kSV7HeaderSize);
  }
  return true;
}

bool TMusepack::ReadStreamVersion4To6(const QByteArray& h) {
  // The oldest streams have no signature: one bit field word, then the frame count.
  if (h.size() < kSV4To6HeaderSize) return false;
  const quint32 word = qFromLittleEndian<quint32>(h.constData());
  // Bits 11 to 20 hold the version and bits 23 to 31 the bit rate.
  const int version = int((word >> 11) & 0x3FF);
  if (version < 4 || version > 6) return false;
  // Versions 5 and 6 store a 32-bit frame count at offset 4, version 4 a 16-bit one at offset 6.
  qint64 frames = version >= 5 ? qint64(qFromLittleEndian<quint32>(h.constData() + 4))
                               : qint64(qFromLittleEndian<quint16>(h.constData() + 6));
  if (version < 6) --frames;  // these count one frame too many
  // A count of zero or less after the adjustment rejects the word, and Analyze falls through to
  // the signature checks.
  if (frames <= 0) return false;
  FStreamVersion = quint8(version);
  Info.SampleRate = 44100;  // the only rate these versions know
  Info.Channels = 2;
  Info.ChannelModeID = 1;
  FTotalFrames = int(std::min<qint64>(frames, INT_MAX));
  // Half a frame is taken off: 1000 frames give (1152000 - 576) / 44100, about 26.11 s.
  Info.Duration = double(frames * kSamplesPerFrame - kSamplesPerFrame / 2) / Info.SampleRate;
  // The audio bytes are the file without its ID3v2, APE and ID3v1 tags.
  const qint64 audio = Info.FileSize - Info.ID3v2Size - Info.APEsize - Info.ID3v1Size;
  const int headerRate = int((word >> 23) & 0x1FF);
  // A nonzero header rate wins; otherwise kbps comes from the audio bytes over a duration kept
  // positive by frames >= 1.
  Info.BitRate = headerRate > 0 ? headerRate : std::round(audio * 8.0 / Info.Duration / 1000);
  // The file size as a percentage of frames * 1152 * 4 + 44 bytes.
  Info.Ratio = double(Info.FileSize) / (frames * kSamplesPerFrame * 4.0 + 44) * 100;
  Info.Encoder = QStringLiteral("Version Unknown");
  return true;
}

void TMusepack::ReadStreamVersion7(const QByteArray& h) {
  // A signed little-endian 16-bit field at an offset of the header.
  const auto gain = [&](int at) { return qFromLittleEndian<qint16>(h.constData() + at); };
  TTagSlots& slots = Info.Tag.FieldData;
  // Gains are in hundredths of a dB (350 gives "3.5 dB") and peaks are scaled by 32767; a zero
  // field leaves its slot untouched.
  if (gain(14) != 0) slots[SlotTrackGain] = GainText(F.Locale, gain(14) / 100.0);
  if (gain(12) != 0) slots[SlotTrackPeak] = F.Locale.toString(gain(12) / 32767.0, 'f', 6);
  if (gain(18) != 0) slots[SlotAlbumGain] = GainText(F.Locale, gain(18) / 100.0);
  if (gain(16) != 0) slots[SlotAlbumPeak] = F.Locale.toString(gain(16) / 32767.0, 'f', 6);
  // The low two bits of byte 10 select the rate and its high nibble the profile.
  Info.SampleRate = kSampleRates[quint8(h.at(10)) & 0x03];
  Info.ChannelModeID = (quint8(h.at(11)) & 0x40) ? 2 : 1;
  Info.Channels = 2;
  FProfileID = ProfileFromNibble(quint8(h.at(10)) >> 4);
  const qint64 frames = qFromLittleEndian<quint32>(h.constData() + 4);
  // Zero frames leave the bit rate, duration, ratio and frame count as they were.
  if (frames > 0) {
    const qint64 audio = Info.FileSize - Info.ID3v2Size - Info.APEsize - Info.ID3v1Size;
    // In kbps: 4,000,000 audio bytes in 1000 frames at 44100 Hz give 32,000,000 * 44.1 / 1000 /
    // 1152 = 1225.
    Info.BitRate = std::round(audio * 8.0 * (Info.SampleRate / 1000.0) / frames / kSamplesPerFrame);
    Info.Duration = double(frames) * kSamplesPerFrame / Info.SampleRate;
    Info.Ratio = double(Info.FileSize) / (frames * kSamplesPerFrame * 4.0 + 44) * 100;
    FTotalFrames = int(frames);
  }
  Info.Encoder = EncoderText(quint8(h.at(27)));
}

void TMusepack::ReadStreamVersion8(TFileSource& file) {
  FStreamVersion = 8;
  Info.Encoder = QStringLiteral("Version Unknown");
  // Packets start right behind the 4-byte "MPCK" signature.
  qint64 pos = Info.ID3v2Size + 4;
  qint64 samples = 0, silence = 0, audioStart = 0;
  bool streamHeader = false;
  // The header packets come first; the first audio packet ends them.
  for (int packets = 0; packets < 64 && !audioStart; ++packets) {
    // 11 bytes hold the 2-byte key and the longest 9-byte size; near the end of the file fewer may
    // come back.
    const QByteArray head = file.ReadAt(pos, 11);
    TByteCursor cursor(head, QStringLiteral("a Musepack packet"));
    const QByteArray key = cursor.Read(2, "a packet key");
    const quint64 size = ReadVarint(cursor);
    // The size counts the key and size bytes too, so it must cover what was read, which also makes
    // each step advance pos, and it must end within the file.
    if (size < quint64(cursor.Pos()) || size > quint64(Info.FileSize - pos))
      throw TEngineError(QStringLiteral("A Musepack packet runs past the end of the file"));
    // Only the header packets read here are fetched: an audio packet can be large.
    const bool parsed = key == "SH" || key == "RG" || key == "EI";
    const QByteArray payload = parsed ? file.ReadAt(pos + cursor.Pos(), qint64(size) - cursor.Pos()) : QByteArray();
    if (key == "SH") {
      TByteCursor body(payload, QStringLiteral("the SH packet"));
      body.Read(4, "the checksum");
      // A 4-byte checksum precedes the version byte.
      if (body.ReadU8("the stream version") != 8)
        throw TEngineError(QStringLiteral("File is not stream version 8"));
      samples = qint64(ReadVarint(body));
      silence = qint64(ReadVarint(body));
      const QByteArray bits = body.Read(2, "the stream flags");
      // The top three bits give the rate index; 4 to 7 leave the rate at 0, which fails after the
      // loop.
      const int rateIndex = quint8(bits.at(0)) >> 5;
      Info.SampleRate = rateIndex < int(std::size(kSampleRates)) ? kSampleRates[rateIndex] : 0;
      // The top nibble plus one: 0x10 gives 2 channels.
      Info.Channels = (quint8(bits.at(1)) >> 4) + 1;
      Info.ChannelModeID = (quint8(bits.at(1)) & 0x08) ? 2 : 1;
      streamHeader = true;
    } else if (key == "RG" && payload.size() >= 9 && payload.at(0) == 1) {
      const auto field = [&](int at) { return qFromBigEndian<quint16>(payload.constData() + at); };
      TTagSlots& slots = Info.Tag.FieldData;
      // Stored as 256 times the loudness below 64.82 dB, and 256 times the peak's level in dB.
      if (field(1)) slots[SlotTrackGain] = GainText(F.Locale, 64.82 - qint16(field(1)) / 256.0);
      if (field(3)) slots[SlotTrackPeak] = F.Locale.toString(std::pow(10.0, field(3) / 256.0 / 20.0) / 32768, 'f', 6);
      if (field(5)) slots[SlotAlbumGain] = GainText(F.Locale, 64.82 - qint16(field(5)) / 256.0);
      if (field(7)) slots[SlotAlbumPeak] = F.Locale.toString(std::pow(10.0, field(7) / 256.0 / 20.0) / 32768, 'f', 6);
    } else if (key == "EI" && payload.size() >= 4) {
      // Seven bits in eighths, on the scale of the stream version 7 profile nibble.
      FProfileID = ProfileFromNibble(int(std::lround((quint8(payload.at(0)) >> 1) / 8.0)));
      // Bytes 1 to 3 are the version's three parts.
      Info.Encoder = Joined({u"Version ", QString::number(quint8(payload.at(1))), u".",
                             QString::number(quint8(payload.at(2))), u".", QString::number(quint8(payload.at(3)))});
    } else if (key == "AP" || key == "SE") {
      // An audio packet (AP) or a stream end (SE) marks where the audio starts and ends the loop.
      audioStart = pos;
    }
    // Every other key is skipped whole by its size.
    pos += qint64(size);
  }
  // No SH packet, no audio packet among the first 64, or a rate index without a table entry all
  // fail.
  if (!streamHeader || !audioStart || Info.SampleRate <= 0)
    throw TEngineError(QStringLiteral("Invalid file signature"));
  Info.Samples = samples;
  // Rounded up: 2305 samples make (2305 + 1151) / 1152 = 3 frames.
  FTotalFrames = int(std::min<qint64>((samples + kSamplesPerFrame - 1) / kSamplesPerFrame, INT_MAX));
  // Silence samples are not counted; more silence than samples gives 0.
  Info.Duration = double(std::max<qint64>(0, samples - silence)) / Info.SampleRate;
  // The APE tag search starts at the first audio packet.
  Tag.CheckAPEFooter(file, audioStart);
  // The audio bytes are counted from the first audio packet.
  const qint64 audio = Info.FileSize - audioStart - Info.APEsize - Info.ID3v1Size;
  if (Info.Duration > 0) Info.BitRate = std::round(audio * 8.0 / Info.Duration / 1000);
  // The file size as a percentage of samples * 2 * channels + 44 bytes.
  if (samples > 0) Info.Ratio = double(Info.FileSize) / (samples * 2.0 * Info.Channels + 44) * 100;
}

bool TMusepack::ReadTags(TFileSource& file) {
  TakeStream(MPEGPLUS);
  F.VersionB = FStreamVersion;
  // Stream version 7 shows as "StreamVersion 7.0", since 7 % 100 = 7 and 7 / 100 = 0.
  F.VersionF = Joined({u"StreamVersion ", QString::number(F.VersionB % 100), u".", QString::number(F.VersionB / 100)});
  F.BitRateF = FormatWhole(F.Locale, F.BitRate) + QStringLiteral(" kbps");
  // A ratio of 70 gives "30% compressed".
  F.RatioF = QString::number(100 - RoundHalfEven(F.Ratio)) + QStringLiteral("% compressed");
  F.ChannelMode = Info.ChannelModeID == 2   ? QStringLiteral("Joint Stereo")
                  : Info.ChannelModeID == 1 ? QStringLiteral("Stereo")
                                            : QStringLiteral("Unknown");
  F.ProfileID = FProfileID;
  F.Profile = ProfileName(F.ProfileID);
  // 0 when no frame count was found.
  F.FrameCount = FTotalFrames;
  Tag.SetAPETagTexts(file.FileName());
  F.PlayerVersion = Joined({F.VersionF, u" BR[", F.BitRateF, u"] SR[", F.SampleRateF, u"]"});
  return true;
}
