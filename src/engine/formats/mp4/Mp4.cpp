// MP4 and M4A (AAC or Apple Lossless): items through the library, read from the first source
// that has a text and written to the first one.
#include "AudioFile.h"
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

bool TAudioFile::AnalyzeMP4(const QString& fileName) {
  if (!AnalyzeWithLibrary(fileName, MP4M4A, QStringLiteral("Not a valid MP4/M4a-file"), QStringLiteral("Error analyzing file - "))) return false;
  Info.Version = AG->AUDIOGetVersionW();
  Info.MP4fileType = Info.Version.contains(QLatin1String("iTunes")) ? QStringLiteral("ALAC") : QStringLiteral("MP4");
  const bool alac = Info.MP4fileType == QLatin1String("ALAC");
  Info.Encoder = AG->MP4GetTextFrameW(FrameCode("\xA9" "too"));
  if (Info.Encoder.isEmpty()) Info.Encoder = AG->MP4GetKeyedItemW(QStringLiteral("encoder"));
  if (Info.Encoder.isEmpty() && alac) Info.Encoder = QStringLiteral("Apple Lossless (ALAC)");
  Info.BitRate = AG->AUDIOGetBitrateW();
  if (alac) {  // the PCM rate it stands for (1411 kbps for a CD), and how much smaller it is
    const double pcmBits = double(AG->AUDIOGetSampleRateW()) * AG->AUDIOGetChannelsW() * AG->MP4GetBitsPerSampleW();
    Info.BitRate = pcmBits > 0 ? pcmBits / 1000 : 1411;
    const double seconds = AG->AUDIOGetDurationW();
    Info.Ratio = pcmBits > 0 && seconds > 0 ? AG->MP4GetMediaBytesW() * 8 / (pcmBits * seconds) * 100 : 0;
  }
  Info.BitRateVBR = false;
  ReadMP4Items();
  return true;
}

void TAudioFile::ReadMP4Items() {
  TTagSlots& slots = Info.Tag.FieldData;
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    for (size_t i = 0; i < kItems[slot].size() && slots[slot].isEmpty(); ++i) {
      slots[slot] = Get(*AG, kItems[slot][i]);
      Info.ItemSource[size_t(slot)] = int(i);
    }
  // The first picture is the cover; "covr" gives the pictures no types.
  for (int i = 1; i <= AG->MP4GetPictureCountW(); ++i) {
    const TPictureItem picture{QStringLiteral("covr"), -1, AG->MP4GetPictureMimeW(i), AG->MP4GetPictureSizeW(i)};
    const qint64 pos = AG->MP4GetPicturePosW(i);
    AddPicture(Info, pos >= 0 ? WithPixelSize(picture, Source(), pos)
                              : WithPixelSize(picture, AG->MP4GetPictureHeadW(i, kPixelHeadBytes)));
  }
  if (AG->MP4GetPictureCountW() > 0) {
    QString coverFile;
    if (CoverFileFromMime(AG->MP4GetPictureMimeW(1), TmpDir, coverFile, slots[SlotImageType])) Info.Cover.Item = 0;
    slots[SlotImageSize] = QString::number(AG->MP4GetPictureSizeW(1));
  }
}

bool TAudioFile::ReadMP4Tags(const QString&) {
  // The first picture is extracted only when the file is read for showing.
  if (ReadCover && AG->MP4GetPictureCountW() > 0) {
    QString coverFile, imageType;
    if (CoverFileFromMime(AG->MP4GetPictureMimeW(1), TmpDir, coverFile, imageType)) {
      if (const qint64 pos = AG->MP4GetPicturePosW(1); pos >= 0)
        WriteFileReplacing(coverFile, Source(), pos, AG->MP4GetPictureSizeW(1));
      else
        AG->MP4GetPictureFileW(coverFile, 1);
      Info.Tag.FieldData[SlotImageFn] = coverFile;
    }
  }
  AudioType = MP4M4A;
  AudioTypeF = QLatin1String(AudioFormatRow(MP4M4A)->name) + QStringLiteral(" (") + Info.MP4fileType + u')';
  TakeStreamResults();
  BitRateF = FormatWhole(Locale, BitRate) + QStringLiteral(" kbps");
  if (Info.MP4fileType == QLatin1String("ALAC")) {
    Ratio = Info.Ratio;
    RatioF = QString::number(100 - RoundHalfEven(Ratio)) + QStringLiteral(" % compressed");
  }
  SetCommonTexts();
  PlayerVersion = Info.MP4fileType + u' ' + Encoder + QStringLiteral(" BR[") + BitRateF + QStringLiteral("] SR[") +
                  SampleRateF + u']';
  SetTagFieldsFromSlots(Info.Tag.FieldData);
  SetNsTaglist();
  return true;
}

bool TAudioFile::SaveMP4Tags(const QString& fileName) {
  if (!AnalyzeFile(fileName)) return false;
  TTagSlots& slots = Info.Tag.FieldData;
  const TTagSlots shown = slots;
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) slots[slot] = TrimText(SlotField(slot));
  // A field the user left as shown keeps its item untouched; a changed one is written to the
  // item it was read from.
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    if (!SameField(slots[slot], shown[slot])) {
      const size_t source = shown[slot].isEmpty() ? NewItemSource(slot, AG->MP4IsKeyedW()) : size_t(Info.ItemSource[size_t(slot)]);
      Set(*AG, kItems[slot][source], slots[slot]);
    }
  // No new picture and KeepImage: the pictures stay as they are. Otherwise the first goes, and
  // a new one takes its place.
  const QString picture = TrimText(ImageFn);
  if (!(picture.isEmpty() && KeepImage)) {
    if (AG->MP4GetPictureCountW() > 0) AG->MP4DeletePictureW(1);
    if (!picture.isEmpty()) AG->MP4AddPictureFileW(picture);
  }
  AG->MP4SaveChangesToFileW(Target());
  return true;
}

bool TAudioFile::RemoveMP4Tag(const QString& fileName) {
  if (!AnalyzeFile(fileName)) return false;
  AG->MP4DeleteEntriesW();
  AG->MP4SaveChangesToFileW(Target());
  return true;
}
