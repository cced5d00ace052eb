// Monkey's Audio: the stream header in its old and its descriptor layout; the tag is APEv2.
#include "ApeFamily.h"
#include "ApeFamilyHandler.h"
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "UnitRoutines.h"

#include <QtEndian>

namespace {
// The descriptor layout's last field read ends at 72 + 4 = 76, so one read covers both layouts.
constexpr qint64 kHeaderSize = 76;

// Callers must ensure offset + sizeof(T) bytes exist, as the size check in Analyze does.
template <typename T>
T At(const QByteArray& bytes, int offset) {
  return qFromLittleEndian<T>(bytes.constData() + offset);
}
}  // namespace

class TMonkeysAudio : public TApeFamilyHandler {
public:
  explicit TMonkeysAudio(TAudioFile& engine) : TApeFamilyHandler(engine) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;

private:
  // The stream header's codes, as the analysis found them.
  struct THeader {
    qint16 VersionID = 0;
    qint16 CompressionLevel = 0;
    qint16 Flags = 0;
    int TotalFrames = 0;
    int FinalFrameBlocks = 0;
    int BlocksPerFrame = 0;
  };
  int BlocksPerFrame() const;

  THeader FHeader;
};

std::unique_ptr<TFormatHandler> MakeMonkeysAudio(TAudioFile& engine) { return std::make_unique<TMonkeysAudio>(engine); }

// Older headers store no frame length, so it follows from the version: 3930 gives 73728, while
// 3850 gives 73728 only at compression level 4000 and 9216 otherwise.
int TMonkeysAudio::BlocksPerFrame() const {
  if (FHeader.VersionID >= 3950) return 294912;
  if (FHeader.VersionID >= 3900 || (FHeader.VersionID >= 3800 && FHeader.CompressionLevel == 4000)) return 73728;
  return 9216;
}

bool TMonkeysAudio::Analyze(TFileSource& file) {
  FileInfo& info = F.Info;
  F.RunTagProbes(file, true, true);
  const QByteArray h = file.ReadAt(info.ID3v2Size, kHeaderSize);
  const QString invalid = QStringLiteral("File doesn't contain a valid header");
  // The stream header follows any ID3v2 tag; a short read or a missing "MAC " signature fails.
  if (h.size() != kHeaderSize || !h.startsWith("MAC ")) throw TEngineError(invalid);
  FHeader = THeader();
  FHeader.VersionID = At<qint16>(h, 4);
  // From 3980 on, the fields sit at the descriptor layout's offsets and the frame length is stored
  // rather than derived.
  const bool descriptor = FHeader.VersionID >= 3980;
  FHeader.CompressionLevel = At<qint16>(h, descriptor ? 52 : 6);
  FHeader.Flags = At<qint16>(h, descriptor ? 54 : 8);
  info.Channels = At<quint16>(h, descriptor ? 70 : 10);
  info.SampleRate = int(At<quint32>(h, descriptor ? 72 : 12));
  FHeader.TotalFrames = int(At<quint32>(h, descriptor ? 64 : 24));
  FHeader.FinalFrameBlocks = int(At<quint32>(h, descriptor ? 60 : 28));
  FHeader.BlocksPerFrame = descriptor ? int(At<quint32>(h, 56)) : BlocksPerFrame();
  // Without these the play time and the rates are divisions by zero.
  if (info.SampleRate <= 0 || FHeader.TotalFrames <= 0) throw TEngineError(invalid);
  // All frames but the last are full: 10 frames of 73728 blocks with 1000 in the last give 9 *
  // 73728 + 1000 = 664552 blocks, about 15.07 s at 44100 Hz.
  const long double totalBlocks = (static_cast<long double>(quint32(FHeader.TotalFrames)) - 1) *
                                      quint32(FHeader.BlocksPerFrame) +
                                  quint32(FHeader.FinalFrameBlocks);
  info.Duration = double(totalBlocks / info.SampleRate);
  info.Bps = 16;
  // Average kbps from the whole file size, tags included; zero when the duration is zero.
  const long double avgBitRate = info.Duration > 0 ? info.FileSize * 8.0L / (info.Duration * 1000) : 0;
  // The average bit rate as a percentage of 1411 kbps.
  info.Ratio = double(avgBitRate / 1411 * 100);
  // The APE tag search starts right behind the stream header.
  Tag.CheckAPEFooter(file, info.ID3v2Size + kHeaderSize);
  return true;
}

bool TMonkeysAudio::ReadTags(TFileSource& file) {
  TakeStream(MONKEY);
  F.ChannelMode = ChannelCountName(F.Channels);
  if (FHeader.VersionID > 0)
    F.VersionF = QStringLiteral("Version ") + QLocale::c().toString(FHeader.VersionID / 1000.0, 'f', 2);
  F.Encoder = QStringLiteral("Monkey's Audio");
  // The uncompressed rate: 16 * 44100 * 2 / 1000 = 1411 kbps.
  F.BitRate = (qint64(F.Info.Bps) * F.SampleRate * F.Channels) / 1000;
  F.BitRateF = QString::number(qint64(F.BitRate)) + QStringLiteral(" kbps");
  // A ratio of 60 gives "40 % compressed".
  F.RatioF = QString::number(100 - RoundHalfEven(F.Ratio)) + QStringLiteral(" % compressed");
  Tag.SetAPETagTexts(file.FileName());
  F.PlayerVersion = F.VersionF + QStringLiteral(" BR[") + F.BitRateF + QStringLiteral("] SR[") + F.SampleRateF + u']';
  return true;
}
