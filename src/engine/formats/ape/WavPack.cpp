// WavPack: the first block header and the encoder mode; the tag is APEv2.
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

bool TAudioFile::AnalyzeWavPack(const QString& fileName) {
  TFileSource& file = Source();
  RunTagProbes(file, true, true);  // an MP3 tagger may have put an ID3v2 tag in front
  const qint64 start = Info.ID3v2Size;
  const QByteArray h = file.ReadAt(start, kHeaderSize);
  if (h.size() != kHeaderSize || !h.startsWith("wvpk"))
    throw TEngineError(QStringLiteral("Not a WavPack version 4 file"));
  const quint32 flags = qFromLittleEndian<quint32>(h.constData() + 24);
  Info.Codec.VersionB = quint8(h.at(9));
  Info.Codec.SubVersion = quint8(h.at(8));
  Info.Channels = (flags & 0x4) ? 1 : 2;
  Info.ChannelMode = ChannelName(Info.Channels);
  Info.Codec.Bits = int((flags & 0x3) + 1) * 8;
  const quint32 total = qFromLittleEndian<quint32>(h.constData() + 12);
  Info.Samples = total == 0xFFFFFFFFu ? 0 : total;  // all ones: length unknown
  Info.Codec.BlockSamples = qFromLittleEndian<quint32>(h.constData() + 20);
  const quint32 rateIndex = (flags >> 23) & 0xF;
  const qint64 blockEnd = start + 8 + qint64(qFromLittleEndian<quint32>(h.constData() + 4));
  Info.SampleRate =
      rateIndex < std::size(kSampleRates) ? kSampleRates[rateIndex] : SubBlockSampleRate(file, start, blockEnd);
  if (Info.SampleRate <= 0) Info.SampleRate = 44100;  // as the format's own tools assume
  if (total == 0xFFFFFFFFu) Info.Samples = SamplesFromLastBlock(file, Info.FileSize - Info.APEsize - Info.ID3v1Size);
  Info.Encoder = (flags & 0x8) ? QStringLiteral("Hybrid lossy") : QStringLiteral("Lossless");
  Info.Ratio = double(Info.FileSize) / (double(Info.Samples) * Info.Channels * Info.Codec.Bits / 8 + 44) * 100;
  Info.Duration = double(Info.Samples) / Info.SampleRate;
  if (Info.Duration > 0) Info.BitRate = double(Info.FileSize - Info.APEsize) * 8 / Info.Duration / 1000;
  Info.Encoder += ModeText(file.ReadAt(start + kHeaderSize, 4096));
  CheckAPEFooter(file, start + kHeaderSize);
  return true;
}

bool TAudioFile::ReadWavPackTags(const QString& fileName) {
  AudioType = WAVPACK;
  AudioTypeF = QLatin1String(AudioFormatRow(WAVPACK)->name);
  TakeStreamResults();
  VersionB = Info.Codec.VersionB;
  SubVersion = Info.Codec.SubVersion;
  VersionF = QStringLiteral("Version %1.%2").arg(VersionB).arg(SubVersion);
  BitRateF = FormatWhole(Locale, BitRate) + QStringLiteral(" kbps");
  RatioF = QString::number(100 - RoundHalfEven(Ratio)) + QStringLiteral("% compressed");
  SetAPETagTexts(fileName);
  PlayerVersion = VersionF + QStringLiteral(" BR[") + BitRateF + QStringLiteral("] SR[") + SampleRateF + u']';
  return true;
}
