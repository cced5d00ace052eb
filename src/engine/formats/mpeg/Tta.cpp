// True Audio: the stream header; the tags are ID3 (and an APEv2 tag), read and written as for MP3.
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "Id3TaggedHandler.h"
#include "MpegFamily.h"
#include "UnitRoutines.h"

#include <QtEndian>
#include <cstring>

class TTrueAudio : public TID3TaggedHandler {
public:
  explicit TTrueAudio(TAudioFile& engine) : TID3TaggedHandler(engine) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;
};

std::unique_ptr<TFormatHandler> MakeTrueAudio(TAudioFile& engine) { return std::make_unique<TTrueAudio>(engine); }

bool TTrueAudio::Analyze(TFileSource& file) {
  F.RunTagProbes(file, true, false);
  char h[18];
  // The header must lie in front of the ID3v1 block: a removal cuts that block off.
  if (!file.PeekExactly(Info.ID3v2Size, h, sizeof h) || std::memcmp(h, "TTA1", 4) != 0 ||
      Info.ID3v2Size + 18 > Info.FileSize - Info.ID3v1Size)
    throw TEngineError(QStringLiteral("Not a valid TTA-file"));
  Info.Channels = qFromLittleEndian<quint16>(h + 6);
  Info.ChannelMode = ChannelCountName(Info.Channels);
  Info.Bps = qFromLittleEndian<quint16>(h + 8);
  Info.SampleRate = int(qFromLittleEndian<quint32>(h + 10));
  Info.Samples = qFromLittleEndian<qint32>(h + 14);
  Info.Duration = Info.SampleRate > 0 ? double(Info.Samples) / Info.SampleRate : 0;
  Info.Version = Joined({u"AudioFormat ", QString::number(qFromLittleEndian<quint16>(h + 4))});
  const double pcm = double(Info.Samples) * Info.Channels * Info.Bps / 8;
  Info.Ratio = pcm > 0 ? Info.FileSize / pcm * 100 : 0;
  // A stream shorter than half a second gets no rate rather than a division by zero.
  const qint64 seconds = RoundHalfEven(Info.Duration);
  Info.BitRate = seconds > 0 ? double(((Info.FileSize - Info.ID3v2Size) * 8 / 1000) / seconds) : 0;
  // The library holds the ID3 tags for a later save, as for MP3.
  F.AG->AUDIOAnalyzeFileW(file);
  Info.APEexist = F.AG->APEExistsW();  // ffmpeg writes its tags there
  return ID3.ReadID3Tags();
}

bool TTrueAudio::ReadTags(TFileSource&) {
  ID3.ReadID3Cover();
  F.AudioType = TTA;
  F.AudioTypeF = QLatin1String(AudioFormatRow(TTA)->name);
  F.TakeStreamResults();
  F.BitsPerSample = quint8(Info.Bps);
  F.TagSize = Info.ID3v2Size;
  F.ID3v2exist = Info.ID3v2exist;
  F.ID3v1exist = Info.ID3v1exist;
  F.APEexist = Info.APEexist;
  F.SetCommonTexts();
  F.BitRateF = Joined({u"ABR ", FormatWhole(F.Locale, F.BitRate), u" kbps"});
  F.SampleRateF = Joined({QString::number(F.SampleRate), u" hz - ", QString::number(F.Samples), u" samples"});
  F.RatioF = Joined({u"Compression ", FormatNumber(F.Locale, 100 - F.Ratio, 15, 2), u"%"});
  F.PlayerVersion = Joined({F.Version, u" ", F.Encoder, u" BR[", F.BitRateF, u"] SR[", F.SampleRateF, u"]"});
  F.TagType = Joined({u"ID3v", F.AG->ID3V2GetVersionW()});
  for (int slot = 1; slot < TagSlotCount; ++slot) F.SlotField(slot) = Info.ID3Tag.FieldData[slot];
  F.SetNsTaglist();
  return true;
}
