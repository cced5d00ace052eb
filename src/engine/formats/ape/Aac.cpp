// Raw AAC: ADIF and ADTS stream headers; the tag is APEv2.
#include "ApeFamily.h"
#include "ApeFamilyHandler.h"
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "UnitRoutines.h"

#include <QBuffer>
#include <cmath>

namespace {
// Indexed by the 4-bit sampling-frequency index; 12 to 15 have no rate, and SampleRateOf gives 0
// for them.
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
// The values double as indexes into kHeaderTypes and kRateTypes, so 0 reads as "Unknown".
enum HeaderType { UnknownHeader = 0, ADIF = 1, ADTS = 2 };
enum BitRateType { CBR = 1, VBR = 2 };
constexpr qint64 kADTSHeaderSize = 7;

int SampleRateOf(quint32 index) { return index < std::size(kSampleRates) ? kSampleRates[index] : 0; }

// Big-endian bit fields of bytes held in memory, read with ReadBits.
class TBitFields {
public:
  // Any bits beyond the held bytes read as zero, so a short read near the end of the file yields
  // zero fields rather than stale data.
  explicit TBitFields(QByteArray bytes) : FBytes(std::move(bytes)), FBuffer(&FBytes) {
    FBuffer.open(QIODevice::ReadOnly);
  }
  quint32 At(qint64 bit, int count) { return ReadBits(FBuffer, bit, count); }

private:
  QByteArray FBytes;
  QBuffer FBuffer;
};

template <size_t N>
QString NameOf(const char* const (&names)[N], quint8 id) {
  // An id past the table falls back to entry 0, "Unknown".
  return QLatin1String(id < N ? names[id] : names[0]);
}
const char* const kVersions[] = {"Unknown", "MPEG-2", "MPEG-4"};
const char* const kProfiles[] = {"Unknown", "AAC Main", "AAC LC", "AAC SSR", "AAC LTP"};
const char* const kRateTypes[] = {"Unknown", "CBR", "VBR"};
const char* const kHeaderTypes[] = {"Unknown", "ADIF", "ADTS"};
}  // namespace

class TAac : public TApeFamilyHandler {
public:
  explicit TAac(TAudioFile& engine) : TApeFamilyHandler(engine), Info(engine.Info) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;

private:
  // The stream header's codes, as the analysis found them.
  struct THeader {
    quint8 ProfileID = 0;
    quint8 HeaderTypeID = 0;
    quint8 MPEGVersionID = 0;
    quint8 BitRateTypeID = 0;
    int TotalFrames = 0;
  };
  void ReadADIF(TFileSource& file);
  void ReadADTS(TFileSource& file);

  FileInfo& Info;
  THeader FHeader;
};

std::unique_ptr<TFormatHandler> MakeAac(TAudioFile& engine) { return std::make_unique<TAac>(engine); }

// The tag probes run first because they set ID3v2Size, and the stream header is read right after
// the ID3v2 tag.
bool TAac::Analyze(TFileSource& file) {
  FHeader = THeader();
  F.RunTagProbes(file, true, true);
  const QByteArray start = file.ReadAt(Info.ID3v2Size, 4);
  if (start == "ADIF")
    FHeader.HeaderTypeID = ADIF;
  else if (start.size() >= 2 && quint8(start.at(0)) == 0xFF && (quint8(start.at(1)) & 0xF0) == 0xF0)
    FHeader.HeaderTypeID = ADTS;
  else
    throw TEngineError(QStringLiteral("Unknown AAC header type"));
  if (FHeader.HeaderTypeID == ADIF)
    ReadADIF(file);
  else
    ReadADTS(file);
  // Duration comes from the audio bytes at a bit rate in bits per second: 1,000,000 bytes at
  // 128000 give 62.5 s. A zero rate leaves Duration untouched.
  if (Info.BitRate > 0)
    Info.Duration = double(Info.FileSize - Info.ID3v2Size - Info.ID3v1Size - Info.APEsize) * 8 / Info.BitRate;
  // The size is compared with 16-bit PCM of the same length: 1024 samples per frame per channel, 2
  // bytes each, plus a 44-byte WAV header.
  Info.Ratio = double(Info.FileSize) / (double(FHeader.TotalFrames) * 1024 * Info.Channels * 2 + 44) * 100;
  Tag.CheckAPEFooter(file, Info.ID3v2Size + (FHeader.HeaderTypeID == ADIF ? 4 : kADTSHeaderSize));
  return true;
}

void TAac::ReadADIF(TFileSource& file) {
  TBitFields bits(file.ReadAt(Info.ID3v2Size + 4, 32));
  qint64 at = bits.At(0, 1) ? 1 + 72 : 1;  // a copyright identifier may follow the flag
  at += 2;                                   // original/copy and home
  const bool variable = bits.At(at++, 1);
  FHeader.BitRateTypeID = variable ? VBR : CBR;
  Info.BitRate = bits.At(at, 23);
  at += 23 + 4;                          // bit rate, number of program config elements
  if (!variable) at += 20;               // buffer fullness
  at += 4;                               // element instance tag
  FHeader.MPEGVersionID = 2;
  // The 2-bit object type 0 to 3 plus one matches kProfiles, whose entry 0 is "Unknown". The
  // channel count is the sum of the front, side, back and LFE element counts.
  FHeader.ProfileID = quint8(bits.At(at, 2) + 1);
  Info.SampleRate = SampleRateOf(bits.At(at + 2, 4));
  Info.Channels = int(bits.At(at + 6, 4) + bits.At(at + 10, 4) + bits.At(at + 14, 4) + bits.At(at + 18, 2));
}

constexpr qint64 kMaxADTSFramesWalked = 1'000'000;

// Each frame's 13-bit length (bit 30) leads to the next header. A set ID bit (bit 12) means
// MPEG-2, a clear one MPEG-4. A buffer fullness of 0x7FF marks VBR.
void TAac::ReadADTS(TFileSource& file) {
  qint64 frames = 0, bytes = 0;
  for (;;) {
    TBitFields header(file.ReadAt(Info.ID3v2Size + bytes, kADTSHeaderSize));
    if (header.At(0, 12) != 0xFFF) break;
    ++frames;
    FHeader.MPEGVersionID = header.At(12, 1) ? 1 : 2;
    FHeader.ProfileID = quint8(header.At(16, 2) + 1);
    Info.SampleRate = SampleRateOf(header.At(18, 4));
    Info.Channels = int(header.At(23, 3));
    FHeader.BitRateTypeID = header.At(43, 11) == 0x7FF ? VBR : CBR;
    const qint64 length = header.At(30, 13);
    bytes += length;
    // One frame tells a constant rate; a frame length below its own header ends the walk, and so
    // does the millionth frame (over six hours of audio), whose average is the stream's.
    if (FHeader.BitRateTypeID == CBR || length < kADTSHeaderSize || frames >= Info.FileSize / 10 ||
        frames >= kMaxADTSFramesWalked ||
        Info.ID3v2Size + bytes >= Info.FileSize)
      break;
  }
  if (frames == 0) throw TEngineError(QStringLiteral("Unknown AAC header type"));
  FHeader.TotalFrames = int(frames);
  // The average frame size times 8, per 1024 samples, at the sample rate: at 44100 Hz and 372
  // bytes a frame, 372 × 8 / 1024 × 44100 rounds to 128166 bits per second.
  Info.BitRate = std::round(Info.SampleRate * (bytes * 8.0 / 1024 / frames));
}

// The rate is shown in kbps, as Info's bits per second divided by 1000. RatioF turns a ratio of
// 9.1 into "91% compressed", since RoundHalfEven(9.1) is 9.
bool TAac::ReadTags(TFileSource& file) {
  TakeStream(AAC);
  F.FrameCount = FHeader.TotalFrames;
  F.VersionF = NameOf(kVersions, FHeader.MPEGVersionID);
  F.ChannelMode = ChannelCountName(F.Channels);
  F.ProfileID = FHeader.ProfileID;
  F.Profile = NameOf(kProfiles, F.ProfileID) + QStringLiteral(" (") + NameOf(kHeaderTypes, FHeader.HeaderTypeID) + u')';
  F.BitRate = Info.BitRate / 1000;
  F.BitRateVBR = FHeader.BitRateTypeID == VBR;
  F.BitRateF = NameOf(kRateTypes, FHeader.BitRateTypeID) + u' ' + QString::number(RoundHalfEven(F.BitRate)) + QStringLiteral(" kbps");
  F.RatioF = QString::number(100 - RoundHalfEven(F.Ratio)) + QStringLiteral("% compressed");
  Tag.SetAPETagTexts(file.FileName());
  F.PlayerVersion = F.VersionF + QStringLiteral(" Profile[") + F.Profile + QStringLiteral("] BR[") + F.BitRateF +
                    QStringLiteral("] SR[") + F.SampleRateF + u']';
  return true;
}
