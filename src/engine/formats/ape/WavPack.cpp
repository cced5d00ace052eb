// WavPack: the first block header and the encoder mode; the tag is APEv2.
#include "ApeFamily.h"
#include "ApeFamilyHandler.h"
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "UnitRoutines.h"

#include <QtEndian>

namespace {
constexpr qint64 kHeaderSize = 32;
constexpr int kSampleRates[] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                32000, 44100, 48000, 64000, 88200, 96000, 192000};

QString ChannelName(int channels) {
  switch (channels) {
    case 0: return QStringLiteral("Unknown");
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Surround");
  }
}

// The encoder mode from the first 0x65 0x02 pair after the header (a metadata sub-block).
QString ModeText(const QByteArray& bytes) {
  for (qsizetype i = 0; i + 2 < bytes.size(); ++i)
    if (quint8(bytes.at(i)) == 0x65 && quint8(bytes.at(i + 1)) == 0x02) {
      switch (quint8(bytes.at(i + 2))) {
        case 8: return QStringLiteral(" (High)");
        case 0: return QStringLiteral(" (Normal)");
        case 2: return QStringLiteral(" (Fast)");
        case 6: return QStringLiteral(" (Very fast)");
        default: return {};
      }
    }
  return {};
}
constexpr int kIdSampleRate = 0x27;  // metadata sub-block: a rate the header's table lacks

// The rate an ID_SAMPLE_RATE sub-block of the block at blockPos gives, or 0.
int SubBlockSampleRate(TFileSource& file, qint64 blockPos, qint64 blockEnd) {
  const QByteArray block =
      file.ReadAt(blockPos + kHeaderSize, std::min<qint64>(blockEnd - blockPos, 1 << 20) - kHeaderSize);
  const auto* b = reinterpret_cast<const uchar*>(block.constData());
  for (qsizetype pos = 0; pos + 2 <= block.size();) {
    const int id = b[pos];
    qsizetype words = b[pos + 1], header = 2;
    if (id & 0x80) {  // a large sub-block: a 24-bit size
      if (pos + 4 > block.size()) break;
      words |= qsizetype(b[pos + 2]) << 8 | qsizetype(b[pos + 3]) << 16;
      header = 4;
    }
    const qsizetype size = words * 2 - ((id & 0x40) ? 1 : 0);
    if ((id & 0x3F) == kIdSampleRate && size >= 3 && pos + header + 3 <= block.size())
      return b[pos + header] | (b[pos + header + 1] << 8) | (b[pos + header + 2] << 16);
    pos += header + words * 2;
  }
  return 0;
}

// The length of a file whose first block does not know it (a stream encoder's): where the
// last block ends, from its index and sample count.
qint64 SamplesFromLastBlock(TFileSource& file, qint64 audioEnd) {
  constexpr qint64 kWindow = 1 << 20;
  const qint64 from = std::max<qint64>(0, audioEnd - kWindow);
  const QByteArray tail = file.ReadAt(from, audioEnd - from);
  for (qsizetype at = tail.lastIndexOf("wvpk"); at >= 0; at = at > 0 ? tail.lastIndexOf("wvpk", at - 1) : -1) {
    if (tail.size() - at < kHeaderSize) continue;
    const quint16 version = qFromLittleEndian<quint16>(tail.constData() + at + 8);
    const quint32 samples = qFromLittleEndian<quint32>(tail.constData() + at + 20);
    if (version < 0x402 || version > 0x410 || samples == 0) continue;
    return qint64(qFromLittleEndian<quint32>(tail.constData() + at + 16)) + samples;
  }
  return 0;
}
}  // namespace

class TWavPack : public TApeFamilyHandler {
public:
  explicit TWavPack(TAudioFile& engine) : TApeFamilyHandler(engine) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;

private:
  quint8 FVersion = 0, FSubVersion = 0;  // the first block's format version
};

std::unique_ptr<TFormatHandler> MakeWavPack(TAudioFile& engine) { return std::make_unique<TWavPack>(engine); }

bool TWavPack::Analyze(TFileSource& file) {
  FileInfo& info = F.Info;
  F.RunTagProbes(file, true, true);  // an MP3 tagger may have put an ID3v2 tag in front
  const qint64 start = info.ID3v2Size;
  const QByteArray h = file.ReadAt(start, kHeaderSize);
  if (h.size() != kHeaderSize || !h.startsWith("wvpk"))
    throw TEngineError(QStringLiteral("Not a WavPack version 4 file"));
  const quint32 flags = qFromLittleEndian<quint32>(h.constData() + 24);
  FVersion = quint8(h.at(9));
  FSubVersion = quint8(h.at(8));
  info.Channels = (flags & 0x4) ? 1 : 2;
  info.ChannelMode = ChannelName(info.Channels);
  const int bits = int((flags & 0x3) + 1) * 8;
  const quint32 total = qFromLittleEndian<quint32>(h.constData() + 12);
  info.Samples = total == 0xFFFFFFFFu ? 0 : total;  // all ones: length unknown
  const quint32 rateIndex = (flags >> 23) & 0xF;
  const qint64 blockEnd = start + 8 + qint64(qFromLittleEndian<quint32>(h.constData() + 4));
  info.SampleRate =
      rateIndex < std::size(kSampleRates) ? kSampleRates[rateIndex] : SubBlockSampleRate(file, start, blockEnd);
  if (info.SampleRate <= 0) info.SampleRate = 44100;  // as the format's own tools assume
  if (total == 0xFFFFFFFFu) info.Samples = SamplesFromLastBlock(file, info.FileSize - info.APEsize - info.ID3v1Size);
  info.Encoder = (flags & 0x8) ? QStringLiteral("Hybrid lossy") : QStringLiteral("Lossless");
  info.Ratio = double(info.FileSize) / (double(info.Samples) * info.Channels * bits / 8 + 44) * 100;
  info.Duration = double(info.Samples) / info.SampleRate;
  if (info.Duration > 0) info.BitRate = double(info.FileSize - info.APEsize) * 8 / info.Duration / 1000;
  info.Encoder += ModeText(file.ReadAt(start + kHeaderSize, 4096));
  Tag.CheckAPEFooter(file, start + kHeaderSize);
  return true;
}

bool TWavPack::ReadTags(TFileSource& file) {
  TakeStream(WAVPACK);
  F.VersionB = FVersion;
  F.SubVersion = FSubVersion;
  F.VersionF = Joined({u"Version ", QString::number(F.VersionB), u".", QString::number(F.SubVersion)});
  F.BitRateF = FormatWhole(F.Locale, F.BitRate) + QStringLiteral(" kbps");
  F.RatioF = QString::number(100 - RoundHalfEven(F.Ratio)) + QStringLiteral("% compressed");
  Tag.SetAPETagTexts(file.FileName());
  F.PlayerVersion = Joined({F.VersionF, u" BR[", F.BitRateF, u"] SR[", F.SampleRateF, u"]"});
  return true;
}
