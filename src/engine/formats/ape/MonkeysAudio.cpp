// Monkey's Audio: the stream header in its old and its descriptor layout; the tag is APEv2.
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "UnitRoutines.h"

#include <QtEndian>

namespace {
constexpr qint64 kHeaderSize = 76;


template <typename T>
T At(const QByteArray& bytes, int offset) {
  return qFromLittleEndian<T>(bytes.constData() + offset);
}
}  // namespace

bool TAudioFile::AnalyzeMonkey(const QString& fileName) {
  TFileSource& file = Source();
  RunTagProbes(file, true, true);
  const QByteArray h = file.ReadAt(Info.ID3v2Size, kHeaderSize);
  const QString invalid = QStringLiteral("File doesn't contain a valid header");
  if (h.size() != kHeaderSize || !h.startsWith("MAC ")) throw TEngineError(invalid);
  Info.Codec.VersionID = At<qint16>(h, 4);
  const bool descriptor = Info.Codec.VersionID >= 3980;
  Info.Codec.CompressionLevel = At<qint16>(h, descriptor ? 52 : 6);
  Info.Codec.Flags = At<qint16>(h, descriptor ? 54 : 8);
  Info.Channels = At<quint16>(h, descriptor ? 70 : 10);
  Info.SampleRate = int(At<quint32>(h, descriptor ? 72 : 12));
  Info.Codec.TotalFrames = int(At<quint32>(h, descriptor ? 64 : 24));
  Info.Codec.FinalFrameBlocks = int(At<quint32>(h, descriptor ? 60 : 28));
  if (descriptor)
    Info.Codec.BlocksPerFrame = int(At<quint32>(h, 56));
  else if (Info.Codec.VersionID >= 3950)
    Info.Codec.BlocksPerFrame = 294912;
  else if (Info.Codec.VersionID >= 3900 || (Info.Codec.VersionID >= 3800 && Info.Codec.CompressionLevel == 4000))
    Info.Codec.BlocksPerFrame = 73728;
  else
    Info.Codec.BlocksPerFrame = 9216;
  // Without these the play time and the rates are divisions by zero.
  if (Info.SampleRate <= 0 || Info.Codec.TotalFrames <= 0) throw TEngineError(invalid);
  Info.Codec.TotalBlocks = (static_cast<long double>(quint32(Info.Codec.TotalFrames)) - 1) * quint32(Info.Codec.BlocksPerFrame) +
                     quint32(Info.Codec.FinalFrameBlocks);
  Info.Duration = double(Info.Codec.TotalBlocks / Info.SampleRate);
  Info.Bps = 16;
  Info.Codec.AvgBitRate = Info.Duration > 0 ? Info.FileSize * 8.0L / (Info.Duration * 1000) : 0;
  Info.Ratio = double(Info.Codec.AvgBitRate / 1411 * 100);
  CheckAPEFooter(file, Info.ID3v2Size + kHeaderSize);
  return true;
}

bool TAudioFile::ReadMonkeyTags(const QString& fileName) {
  AudioType = MONKEY;
  AudioTypeF = QLatin1String(AudioFormatRow(MONKEY)->name);
  TakeStreamResults();
  ChannelMode = ChannelCountName(Channels);
  if (Info.Codec.VersionID > 0)
    VersionF = QStringLiteral("Version ") + QLocale::c().toString(Info.Codec.VersionID / 1000.0, 'f', 2);
  Encoder = QStringLiteral("Monkey's Audio");
  BitRate = (qint64(Info.Bps) * Info.SampleRate * Info.Channels) / 1000;
  BitRateF = QString::number(qint64(BitRate)) + QStringLiteral(" kbps");
  RatioF = QString::number(100 - RoundHalfEven(Ratio)) + QStringLiteral(" % compressed");
  SetAPETagTexts(fileName);
  PlayerVersion = VersionF + QStringLiteral(" BR[") + BitRateF + QStringLiteral("] SR[") + SampleRateF + u']';
  return true;
}
