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

// Fills Info from the library's analysis: the format, the bit rate and the texts for slots 1 to
// 24. Slots 25 to 28, the gain and peak values, have no identifier and are left as they were.
bool TAudioFile::AnalyzeWAV(const QString& fileName) {
  if (!AnalyzeWithLibrary(fileName, WAV, QStringLiteral("Not a valid wav-file"), QStringLiteral("Error analyzing file - "))) return false;
  Info.Version = AG->WAVGetFormatW();
  Info.BitRate = AG->AUDIOGetBitrateW();
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) Info.Tag.FieldData[slot] = AG->WAVGetTextFrameW(kIds[slot]);
  return true;
}

// Reads no file: it formats what AnalyzeWAV left in Info, so that must run first. The copy starts
// at slot 0 and so also carries the vendor slot.
bool TAudioFile::ReadWAVTags(const QString&) {
  AudioType = WAV;
  AudioTypeF = QLatin1String(AudioFormatRow(WAV)->name);
  TakeStreamResults();
  BitRateF = FormatWhole(Locale, BitRate) + QStringLiteral(" kbps");
  SetCommonTexts();
  PlayerVersion = Version + QStringLiteral(" BR[") + BitRateF + QStringLiteral("] SR[") + SampleRateF + u']';
  TagType = QStringLiteral("INFOtags");
  for (int slot = 0; slot <= SlotLyrics; ++slot) SlotField(slot) = Info.Tag.FieldData[slot];
  return true;
}

// Analyses the file again so the library holds its current chunks, then sets all 24 texts,
// trimmed, even empty ones. On failure ErrorMsg takes the library's last error text.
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
