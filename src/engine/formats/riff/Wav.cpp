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
// Other writers' identifiers, read when the field's own is absent: ffmpeg and TagLib keep the
// track number in IPRT.
constexpr std::pair<int, quint32> kFurtherIds[] = {{SlotTrackNo, FrameCode("IPRT")}};

// The frames of an "id3 " chunk a field is also read from and written to.
QList<quint32> ID3FramesOfSlot(int slot) {
  if (slot == SlotReleased) return {FrameCode("TDRC"), FrameCode("TYER")};
  if (slot == SlotComment) return {FrameCode("COMM")};
  const quint32 frame = ID3TextFrameOfSlot(slot);
  return frame ? QList<quint32>{frame} : QList<quint32>{};
}

constexpr int kFromID3Chunk = 100;  // an ItemSource: INFO lacked the field

quint32 SourceId(int slot, int source) {
  if (source == 0) return kIds[slot];
  for (const auto& [further, id] : kFurtherIds)
    if (further == slot && --source == 0) return id;
  return kIds[slot];
}
}  // namespace

bool TAudioFile::AnalyzeWAV(const QString& fileName) {
  if (!AnalyzeWithLibrary(fileName, WAV, QStringLiteral("Not a valid wav-file"), QStringLiteral("Error analyzing file - "))) return false;
  Info.Version = AG->WAVGetFormatW();
  Info.BitRate = AG->AUDIOGetBitrateW();
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) {
    Info.ItemSource[size_t(slot)] = 0;
    Info.Tag.FieldData[slot] = AG->WAVGetTextFrameW(kIds[slot]);
    for (int source = 1; Info.Tag.FieldData[slot].isEmpty() && SourceId(slot, source) != kIds[slot]; ++source) {
      Info.Tag.FieldData[slot] = AG->WAVGetTextFrameW(SourceId(slot, source));
      Info.ItemSource[size_t(slot)] = source;
    }
    // What INFO lacks, an "id3 " chunk other taggers added may hold.
    for (quint32 frame : ID3FramesOfSlot(slot)) {
      if (!Info.Tag.FieldData[slot].isEmpty()) break;
      Info.Tag.FieldData[slot] = AG->WAVGetID3TextW(frame);
      Info.ItemSource[size_t(slot)] = kFromID3Chunk;
    }
  }
  return true;
}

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

void TAudioFile::SetID3ChunkField(int slot, const QString& wanted) {
  if (!AG->WAVHasID3ChunkW()) return;
  const QList<quint32> frames = ID3FramesOfSlot(slot);
  if (frames.isEmpty()) return;
  if (wanted.isEmpty()) {
    for (quint32 frame : frames) AG->WAVSetID3TextW(frame, QString());
    return;
  }
  // Into the frame the chunk holds (TYER in a 2.3 tag, say), else the first.
  quint32 target = frames.first();
  for (quint32 frame : frames)
    if (!AG->WAVGetID3TextW(frame).isEmpty()) target = frame;
  AG->WAVSetID3TextW(target, wanted);
}

bool TAudioFile::SaveWAVTags(const QString& fileName) {
  if (!AnalyzeFile(fileName)) return false;
  // A field the user left as shown keeps its text where it was; a changed one is written where
  // it was read from, and a cleared one goes under every identifier it is read from.
  if (Removing) AG->WAVStripID3ChunkW();
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) {
    const QString wanted = TrimText(SlotField(slot));
    if (SameField(wanted, Info.Tag.FieldData[slot])) continue;
    SetID3ChunkField(slot, wanted);
    if (!wanted.isEmpty()) {
      AG->WAVSetTextFrameW(SourceId(slot, Info.Tag.FieldData[slot].isEmpty() ? 0 : Info.ItemSource[size_t(slot)]), wanted);
      continue;
    }
    AG->WAVSetTextFrameW(kIds[slot], QString());
    for (const auto& [further, id] : kFurtherIds)
      if (further == slot) AG->WAVSetTextFrameW(id, QString());
  }
  AG->WAVSaveChangesToFileW(Target());
  return true;
}
