// WAV: the LIST INFO texts, under the usual identifiers and the program's own "X" ones for the
// fields RIFF INFO has none for, and the tag of an "id3 " chunk, read and changed as MP3's is.
#include "Id3TagSet.h"
#include "Interop.h"
#include "LibraryFormatHandler.h"
#include "LibraryFormats.h"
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

constexpr int kFromID3Chunk = 100;  // an item source: INFO lacked the field

quint32 SourceId(int slot, int source) {
  if (source == 0) return kIds[slot];
  for (const auto& [further, id] : kFurtherIds)
    if (further == slot && --source == 0) return id;
  return kIds[slot];
}
}  // namespace

class TWav : public TLibraryFormatHandler {
public:
  explicit TWav(TAudioFile& engine) : TLibraryFormatHandler(engine) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;
  bool SaveTags(TFileSource& file, TWriteTarget& target) override;

private:
  void SetInfoField(int slot, const QString& wanted);
};

std::unique_ptr<TFormatHandler> MakeWav(TAudioFile& engine) { return std::make_unique<TWav>(engine); }

bool TWav::Analyze(TFileSource& file) {
  if (!AnalyzeStream(file, WAV, QStringLiteral("Not a valid wav-file"))) return false;
  TAudioGenie3& ag = *F.AG;
  Info.Version = ag.WAVGetFormatW();
  Info.BitRate = ag.AUDIOGetBitrateW();
  // An "id3 " chunk other taggers added is read as an MP3 file's tag is (several values, gains,
  // pictures, the frames no field shows); INFO goes first where both hold a field.
  if (ag.WAVHasID3ChunkW() && ag.ID3V2LoadResult() == ID3V2LIBRARY_SUCCESS) {
    Info.ID3v2exist = true;
    TID3TagSet(F).ReadID3v2Frames();
    Info.ID3Tag.FieldData = Info.ID3Tag.FromV2;
    Info.Tag.FieldData = Info.ID3Tag.FromV2;
    if (Info.Cover.Item >= 0) Info.Tag.FieldData[SlotImageSize] = QString::number(Info.Pictures[Info.Cover.Item].Size);
  }
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) {
    int& from = FItemSource[size_t(slot)];
    from = kFromID3Chunk;
    for (int source = 0; source == 0 || SourceId(slot, source) != kIds[slot]; ++source) {
      const QString text = ag.WAVGetTextFrameW(SourceId(slot, source));
      if (text.isEmpty()) continue;
      Info.Tag.FieldData[slot] = text;
      from = source;
      break;
    }
    const QString& inChunk = Info.ID3Tag.FromV2[slot];
    if (Info.ID3v2exist && from != kFromID3Chunk && !inChunk.isEmpty() && !SameField(inChunk, Info.Tag.FieldData[slot]))
      Info.Interop.FieldCopies.append({QLatin1String(TagFieldOfSlot(slot).name), {Info.Tag.FieldData[slot], inChunk},
                                       {QStringLiteral("INFO"), QStringLiteral("id3 chunk")}});
  }
  return true;
}

bool TWav::ReadTags(TFileSource&) {
  if (Info.ID3v2exist) {
    TID3TagSet(F).ReadID3Cover();
    for (int slot : {SlotImageFn, SlotImageType}) Info.Tag.FieldData[slot] = Info.ID3Tag.FieldData[slot];
  }
  TakeStream(WAV);
  F.BitRateF = FormatWhole(F.Locale, F.BitRate) + QStringLiteral(" kbps");
  F.SetCommonTexts();
  F.PlayerVersion = F.Version + QStringLiteral(" BR[") + F.BitRateF + QStringLiteral("] SR[") + F.SampleRateF + u']';
  F.TagType = QStringLiteral("INFOtags");
  for (int slot = 0; slot < TagSlotCount; ++slot) F.SlotField(slot) = Info.Tag.FieldData[slot];
  F.SetNsTaglist();
  return true;
}

void TWav::SetInfoField(int slot, const QString& wanted) {
  TAudioGenie3& ag = *F.AG;
  if (!wanted.isEmpty()) {
    ag.WAVSetTextFrameW(SourceId(slot, Info.Tag.FieldData[slot].isEmpty() ? 0 : FItemSource[size_t(slot)]), wanted);
    return;
  }
  ag.WAVSetTextFrameW(kIds[slot], QString());
  for (const auto& [further, id] : kFurtherIds)
    if (further == slot) ag.WAVSetTextFrameW(id, QString());
}

bool TWav::SaveTags(TFileSource& file, TWriteTarget& target) {
  if (!F.AnalyzeFile(file.FileName())) return false;
  TAudioGenie3& ag = *F.AG;
  // A field the user left as shown keeps its items where they were; a changed one is written to
  // INFO where it was read from (a file whose tags are all in an "id3 " chunk gains no INFO list),
  // and to the "id3 " chunk's frames as MP3 writes them; a cleared one goes from both.
  if (F.Removing) ag.WAVStripID3ChunkW();
  const bool toInfo = ag.WAVHasInfoListW() || !Info.ID3v2exist;
  const bool toID3 = Info.ID3v2exist && !F.Removing;
  TTagSlots& id3 = Info.ID3Tag.FieldData;
  const TTagSlots shown = id3;
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) {
    const QString wanted = TrimText(F.SlotField(slot));
    if (SameField(wanted, Info.Tag.FieldData[slot])) continue;
    id3[slot] = wanted;
    if (toInfo) SetInfoField(slot, wanted);
  }
  // Mending a field stored twice gives the id3 chunk's copy the value shown, INFO's.
  if (toID3 && F.Mends(InteropCode::DuplicateField))
    for (const TFieldCopies& copies : Info.Interop.FieldCopies)
      for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot)
        if (copies.Field == QLatin1String(TagFieldOfSlot(slot).name) && SameField(id3[slot], shown[slot]))
          id3[slot] = Info.Tag.FieldData[slot];
  if (toID3) {
    id3[SlotImageFn] = TrimText(F.ImageFn);
    id3[SlotImageType] = TrimText(F.ImageType);
    TID3TagSet(F).ChangeID3v2Frames(shown);
  }
  ag.WAVSaveChangesToFileW(target);
  if (toID3) TID3TagSet(F).NoteDroppedID3Frames();
  return true;
}
