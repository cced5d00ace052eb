// WAV: the LIST INFO texts through the library, under the usual identifiers and the program's
// own "X" ones for the fields RIFF INFO has none for.
#include "AudioFile.h"
#include "UnitRoutines.h"

namespace {
// Slot 1 to 24.
constexpr quint32 kIds[SlotLyrics + 1] = {
    0,                  FrameCode("INAM"), FrameCode("IART"), FrameCode("IPRD"), FrameCode("XAAR"),
    FrameCode("XALB"), FrameCode("IGNR"), FrameCode("ICRD"), FrameCode("XCOM"), FrameCode("XLYC"),
    FrameCode("XCON"), FrameCode("XORC"), FrameCode("XORA"), FrameCode("XSUB"), FrameCode("XDSK"),
    FrameCode("ITRK"), FrameCode("XBPM"), FrameCode("XALS"), FrameCode("XARS"), FrameCode("XTIS"),
    FrameCode("XAAS"), FrameCode("XCOS"), FrameCode("XCMP"), FrameCode("ICMT"), FrameCode("XLYR")};
}  // namespace

bool TAudioFile::AnalyzeWAV(const QString& fileName) {
  const int format = AG->AUDIOAnalyzeFileW(fileName);
  if (AG->AUDIOGetLastErrorNumberW() != 0) {
    ErrorMsg = QStringLiteral("Error analyzing file - ") + AG->AUDIOGetLastErrorTextW();
    return false;
  }
  if (format != WAV) {
    ErrorMsg = QStringLiteral("Not a valid wav-file");
    return false;
  }
  Info.FileSize = AG->AUDIOGetFileSizeW();
  Info.Duration = AG->AUDIOGetDurationW();
  Info.Version = AG->WAVGetFormatW();
  Info.BitRate = AG->AUDIOGetBitrateW();
  Info.SampleRate = AG->AUDIOGetSampleRateW();
  Info.ChannelMode = AG->AUDIOGetChannelModeW();
  Info.Channels = AG->WAVGetChannelsW();
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) Info.Tag.FieldData[slot] = AG->WAVGetTextFrameW(kIds[slot]);
  return true;
}

bool TAudioFile::ReadWAVTags(const QString&) {
  AudioType = WAV;
  AudioTypeF = QLatin1String(AudioFormatRow(WAV)->name);
  FileSize = Info.FileSize;
  Duration = Info.Duration;
  Version = Info.Version;
  BitRate = Info.BitRate;
  BitRateF = FormatWhole(Locale, BitRate) + QStringLiteral(" kbps");
  SampleRate = Info.SampleRate;
  Channels = Info.Channels;
  ChannelMode = Info.ChannelMode;
  SetCommonTexts();
  PlayerVersion = Version + QStringLiteral(" BR[") + BitRateF + QStringLiteral("] SR[") + SampleRateF + u']';
  TagType = QStringLiteral("INFOtags");
  for (int slot = 0; slot <= SlotLyrics; ++slot) SlotField(slot) = Info.Tag.FieldData[slot];
  return true;
}

bool TAudioFile::SaveWAVTags(const QString& fileName) {
  if (!AnalyzeFile(fileName)) return false;
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot)
    AG->WAVSetTextFrameW(kIds[slot], TrimText(SlotField(slot)));
  if (!AG->WAVSaveChangesToFileW(fileName)) {
    ErrorMsg = AG->AUDIOGetLastErrorTextW();
    return false;
  }
  return true;
}
