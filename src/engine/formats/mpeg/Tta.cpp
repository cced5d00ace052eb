// True Audio: the stream header; the tags are ID3 (and an APEv2 tag), read and written as for MP3.
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "UnitRoutines.h"

#include <QtEndian>
#include <cstring>

bool TAudioFile::AnalyzeTTA(const QString& fileName) {
  TFileSource& file = Source();
  RunTagProbes(file, true, false);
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
  AG->AUDIOAnalyzeFileW(Source());
  Info.APEexist = AG->APEExistsW();  // ffmpeg writes its tags there
  return ReadID3Tags();
}

bool TAudioFile::ReadTTATags(const QString&) {
  ReadID3Cover();
  AudioType = TTA;
  AudioTypeF = QLatin1String(AudioFormatRow(TTA)->name);
  TakeStreamResults();
  BitsPerSample = quint8(Info.Bps);
  TagSize = Info.ID3v2Size;
  ID3v2exist = Info.ID3v2exist;
  ID3v1exist = Info.ID3v1exist;
  APEexist = Info.APEexist;
  SetCommonTexts();
  BitRateF = Joined({u"ABR ", FormatWhole(Locale, BitRate), u" kbps"});
  SampleRateF = Joined({QString::number(SampleRate), u" hz - ", QString::number(Samples), u" samples"});
  RatioF = Joined({u"Compression ", FormatNumber(Locale, 100 - Ratio, 15, 2), u"%"});
  PlayerVersion = Joined({Version, u" ", Encoder, u" BR[", BitRateF, u"] SR[", SampleRateF, u"]"});
  TagType = Joined({u"ID3v", AG->ID3V2GetVersionW()});
  for (int slot = 1; slot < TagSlotCount; ++slot) SlotField(slot) = Info.ID3Tag.FieldData[slot];
  SetNsTaglist();
  return true;
}
