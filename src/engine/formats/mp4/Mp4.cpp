// MP4 and M4A (AAC or Apple Lossless): items through the library, read from the first source
// that has a text and written to the first one.
#include "LibraryFormatHandler.h"
#include "LibraryFormats.h"
#include "PictureList.h"
#include "SafeRewrite.h"
#include "UnitRoutines.h"

namespace {
// An atom ("\xA9nam"), a freeform item ("----:com.apple.iTunes:" + name) or, in the "mdta" form
// (QuickTime, ffmpeg's use_metadata_tags), a key ("title", also as "com.apple.quicktime.title").
struct Source {
  quint32 atom = 0;
  const char* freeform = nullptr;
  const char* key = nullptr;
};
constexpr quint32 A(const char (&name)[5]) { return FrameCode(name); }
constexpr Source Free(const char* name) { return {0, name, nullptr}; }
constexpr Source Atom(quint32 atom) { return {atom, nullptr, nullptr}; }
constexpr Source Key(const char* name) { return {0, nullptr, name}; }
constexpr quint32 kGenre = FrameCode("\xA9" "gen"), kTrack = FrameCode("trkn");

// Slot 1 to 28: the sources tried on reading; the first is the one written, the first key in a
// file of keys.
const std::vector<Source> kItems[LastItemSlot + 1] = {
    {},
    {Atom(A("\xA9" "nam")), Key("title")},
    {Atom(A("\xA9" "ART")), Key("artist")},
    {Atom(A("\xA9" "alb")), Key("album")},
    {Atom(A("aART")), Key("album_artist")},
    {Free("PUBLISHER"), Free("LABEL"), Atom(A("labl")), Atom(A("cprt")), Key("label"), Key("publisher")},
    {Atom(kGenre), Key("genre")},
    {Atom(A("\xA9" "day")), Key("date"), Key("year"), Key("creationdate")},
    {Atom(A("\xA9" "wrt")), Key("composer")},
    {Free("LYRICIST"), Atom(A("\xA9" "aut")), Atom(A("\xA9" "grp")), Atom(A("lyrt")), Key("lyricist")},
    {Free("CONDUCTOR"), Atom(A("cond")), Key("conductor")},
    {Free("ORCHESTRA"), Atom(A("orch")), Key("orchestra")},
    {Free("ORIGARTIST"), Atom(A("\xA9" "ope")), Key("original_artist")},
    {Atom(A("desc")), Atom(A("\xA9" "des")), Atom(A("subt")), Free("Subtitle"), Key("description"), Key("subtitle")},
    {Atom(0x2064736B), Atom(A("disk")), Key("disc")},
    {Atom(kTrack), Key("track")},
    {Atom(A("tmpo")), Key("bpm")},
    {Atom(A("soal")), Key("sort_album")},
    {Atom(A("soar")), Key("sort_artist")},
    {Atom(A("sonm")), Key("sort_name")},
    {Atom(A("soaa")), Key("sort_album_artist")},
    {Atom(A("soco")), Key("sort_composer")},
    {Atom(A("cpil")), Key("compilation")},
    {Atom(A("\xA9" "cmt")), Key("comment")},
    {Atom(A("\xA9" "lyr")), Key("lyrics")},
    {Free("replaygain_track_gain"), Key("replaygain_track_gain")},
    {Free("replaygain_track_peak"), Key("replaygain_track_peak")},
    {Free("replaygain_album_gain"), Key("replaygain_album_gain")},
    {Free("replaygain_album_peak"), Key("replaygain_album_peak")},
};

QString Get(const TAudioGenie3& ag, const Source& source) {
  if (source.key) return ag.MP4GetKeyedItemW(QLatin1String(source.key));
  return source.atom ? ag.MP4GetTextFrameW(source.atom) : ag.MP4GetiTuneFrameW(QLatin1String(source.freeform));
}

void Set(TAudioGenie3& ag, const Source& source, const QString& text) {
  if (source.key)
    ag.MP4SetKeyedItemW(QLatin1String(source.key), text);
  else if (source.atom)
    ag.MP4SetTextFrameW(source.atom, text);
  else
    ag.MP4SetiTuneFrameW(QLatin1String(source.freeform), text);
}

// Where a field the file lacks is written: its first key in a file of keys, else its first atom.
size_t NewItemSource(int slot, bool keyed) {
  for (size_t i = 0; keyed && i < kItems[slot].size(); ++i)
    if (kItems[slot][i].key) return i;
  return 0;
}
}  // namespace

class TMp4 : public TLibraryFormatHandler {
public:
  explicit TMp4(TAudioFile& engine) : TLibraryFormatHandler(engine) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;
  bool SaveTags(TFileSource& file, TWriteTarget& target) override;
  bool RemoveTag(TFileSource& file, TWriteTarget& target) override;

private:
  void ReadItems(TFileSource& file);

  QString FFileType;  // "ALAC" or "MP4"
};

std::unique_ptr<TFormatHandler> MakeMp4(TAudioFile& engine) { return std::make_unique<TMp4>(engine); }

bool TMp4::Analyze(TFileSource& file) {
  FFileType.clear();
  if (!AnalyzeStream(file, MP4M4A, QStringLiteral("Not a valid MP4/M4a-file"))) return false;
  TAudioGenie3& ag = *F.AG;
  Info.Version = ag.AUDIOGetVersionW();
  FFileType = Info.Version.contains(QLatin1String("iTunes")) ? QStringLiteral("ALAC") : QStringLiteral("MP4");
  const bool alac = FFileType == QLatin1String("ALAC");
  Info.Encoder = ag.MP4GetTextFrameW(FrameCode("\xA9" "too"));
  if (Info.Encoder.isEmpty()) Info.Encoder = ag.MP4GetKeyedItemW(QStringLiteral("encoder"));
  if (Info.Encoder.isEmpty() && alac) Info.Encoder = QStringLiteral("Apple Lossless (ALAC)");
  Info.BitRate = ag.AUDIOGetBitrateW();
  if (alac) {  // the PCM rate it stands for (1411 kbps for a CD), and how much smaller it is
    const double pcmBits = double(ag.AUDIOGetSampleRateW()) * ag.AUDIOGetChannelsW() * ag.MP4GetBitsPerSampleW();
    Info.BitRate = pcmBits > 0 ? pcmBits / 1000 : 1411;
    const double seconds = ag.AUDIOGetDurationW();
    Info.Ratio = pcmBits > 0 && seconds > 0 ? ag.MP4GetMediaBytesW() * 8 / (pcmBits * seconds) * 100 : 0;
  }
  Info.BitRateVBR = false;
  ReadItems(file);
  return true;
}

void TMp4::ReadItems(TFileSource& file) {
  TAudioGenie3& ag = *F.AG;
  TTagSlots& slots = Info.Tag.FieldData;
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    for (size_t i = 0; i < kItems[slot].size() && slots[slot].isEmpty(); ++i) {
      slots[slot] = Get(ag, kItems[slot][i]);
      FItemSource[size_t(slot)] = int(i);
    }
  // The first picture is the cover; "covr" gives the pictures no types.
  for (int i = 1; i <= ag.MP4GetPictureCountW(); ++i) {
    const TPictureItem picture{QStringLiteral("covr"), -1, ag.MP4GetPictureMimeW(i), ag.MP4GetPictureSizeW(i)};
    const qint64 pos = ag.MP4GetPicturePosW(i);
    AddPicture(Info, pos >= 0 ? WithPixelSize(picture, file, pos)
                              : WithPixelSize(picture, ag.MP4GetPictureHeadW(i, kPixelHeadBytes)));
  }
  if (ag.MP4GetPictureCountW() > 0) {
    QString coverFile;
    if (CoverFileFromMime(ag.MP4GetPictureMimeW(1), F.TmpDir, coverFile, slots[SlotImageType])) Info.Cover.Item = 0;
    slots[SlotImageSize] = QString::number(ag.MP4GetPictureSizeW(1));
  }
}

bool TMp4::ReadTags(TFileSource& file) {
  TAudioGenie3& ag = *F.AG;
  // The first picture is extracted only when the file is read for showing.
  if (F.ReadCover && ag.MP4GetPictureCountW() > 0) {
    QString coverFile, imageType;
    if (CoverFileFromMime(ag.MP4GetPictureMimeW(1), F.TmpDir, coverFile, imageType)) {
      if (const qint64 pos = ag.MP4GetPicturePosW(1); pos >= 0)
        WriteFileReplacing(coverFile, file, pos, ag.MP4GetPictureSizeW(1));
      else
        ag.MP4GetPictureFileW(coverFile, 1);
      Info.Tag.FieldData[SlotImageFn] = coverFile;
    }
  }
  TakeStream(MP4M4A);
  F.AudioTypeF += QStringLiteral(" (") + FFileType + u')';
  F.BitRateF = FormatWhole(F.Locale, F.BitRate) + QStringLiteral(" kbps");
  if (FFileType == QLatin1String("ALAC")) {
    F.Ratio = Info.Ratio;
    F.RatioF = QString::number(100 - RoundHalfEven(F.Ratio)) + QStringLiteral(" % compressed");
  }
  F.SetCommonTexts();
  F.PlayerVersion = FFileType + u' ' + F.Encoder + QStringLiteral(" BR[") + F.BitRateF + QStringLiteral("] SR[") +
                    F.SampleRateF + u']';
  F.SetTagFieldsFromSlots(Info.Tag.FieldData);
  F.SetNsTaglist();
  return true;
}

bool TMp4::SaveTags(TFileSource& file, TWriteTarget& target) {
  if (!F.AnalyzeFile(file.FileName())) return false;
  TAudioGenie3& ag = *F.AG;
  TTagSlots& slots = Info.Tag.FieldData;
  const TTagSlots shown = slots;
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) slots[slot] = TrimText(F.SlotField(slot));
  // A field the user left as shown keeps its item untouched; a changed one is written to the
  // item it was read from.
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    if (!SameField(slots[slot], shown[slot])) {
      const size_t source = shown[slot].isEmpty() ? NewItemSource(slot, ag.MP4IsKeyedW()) : size_t(FItemSource[size_t(slot)]);
      Set(ag, kItems[slot][source], slots[slot]);
    }
  // No new picture and KeepImage: the pictures stay as they are. Otherwise the first goes, and
  // a new one takes its place.
  const QString picture = TrimText(F.ImageFn);
  if (!(picture.isEmpty() && F.KeepImage)) {
    if (ag.MP4GetPictureCountW() > 0) ag.MP4DeletePictureW(1);
    if (!picture.isEmpty()) ag.MP4AddPictureFileW(picture);
  }
  ag.MP4SaveChangesToFileW(target);
  return true;
}

bool TMp4::RemoveTag(TFileSource& file, TWriteTarget& target) {
  if (!F.AnalyzeFile(file.FileName())) return false;
  F.AG->MP4DeleteEntriesW();
  F.AG->MP4SaveChangesToFileW(target);
  return true;
}
