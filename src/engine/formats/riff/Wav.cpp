// WAV: the LIST INFO texts, under the usual identifiers and the program's own "X" ones for the
// fields RIFF INFO has none for, and the tag of an "id3 " chunk, read and changed as MP3's is.
#include "AudioFile.h"
#include "Id3TagSet.h"
#include "Interop.h"
#include "TagFields.h"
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
  // An "id3 " chunk other taggers added is read as an MP3 file's tag is (several values, gains,
  // pictures, the frames no field shows); INFO goes first where both hold a field.
  if (AG->WAVHasID3ChunkW() && AG->ID3V2LoadResult() == ID3V2LIBRARY_SUCCESS) {
    Info.ID3v2exist = true;
    TID3TagSet(*this).ReadID3v2Frames();
    Info.ID3Tag.FieldData = Info.ID3Tag.FromV2;
    Info.Tag.FieldData = Info.ID3Tag.FromV2;
    if (Info.Cover.Item >= 0) Info.Tag.FieldData[SlotImageSize] = QString::number(Info.Pictures[Info.Cover.Item].Size);
  }
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) {
    Info.ItemSource[size_t(slot)] = kFromID3Chunk;
    for (int source = 0; source == 0 || SourceId(slot, source) != kIds[slot]; ++source) {
      const QString text = AG->WAVGetTextFrameW(SourceId(slot, source));
      if (text.isEmpty()) continue;
      Info.Tag.FieldData[slot] = text;
      Info.ItemSource[size_t(slot)] = source;
      break;
    }
    const QString& inChunk = Info.ID3Tag.FromV2[slot];
    if (Info.ID3v2exist && Info.ItemSource[size_t(slot)] != kFromID3Chunk && !inChunk.isEmpty() &&
        !SameField(inChunk, Info.Tag.FieldData[slot]))
      Info.Interop.FieldCopies.append({QLatin1String(TagFieldOfSlot(slot).name), {Info.Tag.FieldData[slot], inChunk},
                                       {QStringLiteral("INFO"), QStringLiteral("id3 chunk")}});
  }
  return true;
}

bool TAudioFile::ReadWAVTags(const QString&) {
  if (Info.ID3v2exist) {
    TID3TagSet(*this).ReadID3Cover();
    for (int slot : {SlotImageFn, SlotImageType}) Info.Tag.FieldData[slot] = Info.ID3Tag.FieldData[slot];
  }
  AudioType = WAV;
  AudioTypeF = QLatin1String(AudioFormatRow(WAV)->name);
  TakeStreamResults();
  BitRateF = FormatWhole(Locale, BitRate) + QStringLiteral(" kbps");
  SetCommonTexts();
  PlayerVersion = Version + QStringLiteral(" BR[") + BitRateF + QStringLiteral("] SR[") + SampleRateF + u']';
  TagType = QStringLiteral("INFOtags");
  for (int slot = 0; slot < TagSlotCount; ++slot) SlotField(slot) = Info.Tag.FieldData[slot];
  SetNsTaglist();
  return true;
}

void TAudioFile::SetInfoField(int slot, const QString& wanted) {
  if (!wanted.isEmpty()) {
    AG->WAVSetTextFrameW(SourceId(slot, Info.Tag.FieldData[slot].isEmpty() ? 0 : Info.ItemSource[size_t(slot)]), wanted);
    return;
  }
  AG->WAVSetTextFrameW(kIds[slot], QString());
  for (const auto& [further, id] : kFurtherIds)
    if (further == slot) AG->WAVSetTextFrameW(id, QString());
}

bool TAudioFile::SaveWAVTags(const QString& fileName) {
  if (!AnalyzeFile(fileName)) return false;
  // A field the user left as shown keeps its items where they were; a changed one is written to
  // INFO where it was read from (a file whose tags are all in an "id3 " chunk gains no INFO list),
  // and to the "id3 " chunk's frames as MP3 writes them; a cleared one goes from both.
  if (Removing) AG->WAVStripID3ChunkW();
  const bool toInfo = AG->WAVHasInfoListW() || !Info.ID3v2exist;
  const bool toID3 = Info.ID3v2exist && !Removing;
  TTagSlots& id3 = Info.ID3Tag.FieldData;
  const TTagSlots shown = id3;
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) {
    const QString wanted = TrimText(SlotField(slot));
    if (SameField(wanted, Info.Tag.FieldData[slot])) continue;
    id3[slot] = wanted;
    if (toInfo) SetInfoField(slot, wanted);
  }
  // Mending a field stored twice gives the id3 chunk's copy the value shown, INFO's.
  if (toID3 && Mends(InteropCode::DuplicateField))
    for (const TFieldCopies& copies : Info.Interop.FieldCopies)
      for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot)
        if (copies.Field == QLatin1String(TagFieldOfSlot(slot).name) && SameField(id3[slot], shown[slot]))
          id3[slot] = Info.Tag.FieldData[slot];
  if (toID3) {
    id3[SlotImageFn] = TrimText(ImageFn);
    id3[SlotImageType] = TrimText(ImageType);
    TID3TagSet(*this).ChangeID3v2Frames(shown);
  }
  AG->WAVSaveChangesToFileW(Target());
  if (toID3) TID3TagSet(*this).NoteDroppedID3Frames();
  return true;
}
