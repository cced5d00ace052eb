// WMA: attributes through the library, read from the first name that has a text.
#include "AudioFile.h"
#include "EngineError.h"
#include "Interop.h"
#include "PictureList.h"
#include "SafeRewrite.h"
#include "UnitRoutines.h"


namespace {
constexpr int kFrontCover = 3;

// Slot 0 to 28: the names tried on reading; the first is the one written (slot 0 and the replay
// gain slots are never written).
const std::vector<const char*> kAttributes[LastItemSlot + 1] = {
    {"WM/EncodedBy"},
    {"WM/Title"},
    {"WM/Author"},
    {"WM/AlbumTitle"},
    {"WM/AlbumArtist"},
    {"WM/Publisher"},
    {"WM/Genre"},
    {"WM/Year", "date", "WM/OriginalReleaseYear"},  // ffmpeg writes "date"
    {"WM/Composer"},
    {"WM/Writer"},
    {"WM/Conductor"},
    {"WM/Orchestra", "Orchestra"},
    {"WM/OriginalArtist"},
    {"WM/SubTitle"},
    {"WM/PartOfSet"},
    {"WM/TrackNumber"},
    {"WM/BeatsPerMinute", "WM/BPM"},
    {"WM/AlbumSortOrder", "AlbumSort"},
    {"WM/ArtistSortOrder", "ArtistSort"},
    {"WM/TitleSortOrder", "TitleSort"},
    {"WM/AlbumArtistSortOrder", "AlbumArtistSort"},
    {"WM/ComposerSortOrder", "ComposerSort"},
    {"WM/PartOfCompilation", "WM/IsCompilation", "Compilation", "ITunesCompilation", "IsCompilation"},
    {"WM/Description", "Description"},  // ffmpeg writes "Description"
    {"WM/Lyrics"},
    {"replaygain_track_gain"},
    {"replaygain_track_peak"},
    {"replaygain_album_gain"},
    {"replaygain_album_peak"},
};
}  // namespace

bool TAudioFile::AnalyzeWMA(const QString& fileName) {
  if (!AnalyzeWithLibrary(fileName, WMA, QStringLiteral("Not a valid wma-file"), QStringLiteral("Error analyzing file - "))) return false;
  Info.Version = AG->WMAGetUserItemW(QStringLiteral("WMFSDKVersion"));
  Info.Encoder = AG->WMAGetUserItemW(QStringLiteral("WM/ToolName"));
  Info.BitRate = AG->AUDIOGetBitrateW();
  Info.BitRateVBR = AG->WMAIsVBRW();
  TTagSlots& slots = Info.Tag.FieldData;
  // A field comes from the first name with a text, else from the first name the file has (a
  // BOOL that is false shows nothing but is the attribute a change goes to).
  static const auto names = [] {  // every field of every file looks them up
    std::array<QStringList, LastItemSlot + 1> all;
    for (int slot = 0; slot <= LastItemSlot; ++slot)
      for (const char* name : kAttributes[slot]) all[size_t(slot)] << QLatin1String(name);
    return all;
  }();
  for (int slot = 0; slot <= LastItemSlot; ++slot) {
    Info.ItemSource[size_t(slot)] = -1;
    for (qsizetype i = 0; i < names[size_t(slot)].size() && slots[slot].isEmpty(); ++i) {
      bool present = false;
      slots[slot] = AG->WMAGetUserItemW(names[size_t(slot)][i], &present);
      if (!slots[slot].isEmpty() || (Info.ItemSource[size_t(slot)] < 0 && present)) Info.ItemSource[size_t(slot)] = int(i);
    }
    Info.ItemSource[size_t(slot)] = std::max(Info.ItemSource[size_t(slot)], 0);
  }
  for (const auto& [name, values] : AG->WMASplitAttributesW())
    Info.Interop.FieldCopies.append({name, values, {}});
  for (int i = 1; i <= AG->WMAGetPictureCountW(); ++i) {
    const TPictureItem picture{QStringLiteral("WM/Picture"), AG->WMAGetPictureTypeW(i), AG->WMAGetPictureMimeW(i),
                               AG->WMAGetPictureSizeW(i)};
    const qint64 pos = AG->WMAGetPicturePosW(i);
    const qsizetype item = AddPicture(Info, pos >= 0 ? WithPixelSize(picture, Source(), pos)
                                                     : WithPixelSize(picture, AG->WMAGetPictureHeadW(i, kPixelHeadBytes)));
    const int rank = CoverRank(AG->WMAGetPictureTypeW(i));
    if (rank < kOtherPictureRank || (Info.Cover.Found && rank <= CoverRank(AG->WMAGetPictureTypeW(Info.Cover.PictureType)))) continue;
    QString coverFile;
    if (CoverFileFromMime(AG->WMAGetPictureMimeW(i), TmpDir, coverFile, slots[SlotImageType])) Info.Cover.Item = item;
    slots[SlotImageSize] = QString::number(AG->WMAGetPictureSizeW(i));
    Info.Cover.PictureType = i;  // the front cover's index, for extraction
    Info.Cover.Found = true;
  }
  ShowStreamImage();
  return true;
}

void TAudioFile::ShowStreamImage() {
  // ffmpeg stores an attached picture as an image stream beside the audio: the cover when no
  // WM/Picture is.
  const QByteArray image = AG->WMAGetStreamImageW();
  if (image.isEmpty()) return;
  const QString mime = SniffedImageMime(image);
  const qsizetype item =
      AddPicture(Info, WithPixelSize({QStringLiteral("image stream"), -1, mime, image.size()}, image.left(kPixelHeadBytes)));
  QString coverFile, imageType;
  if (Info.Cover.Found || !CoverFileFromMime(mime, TmpDir, coverFile, imageType)) return;
  Info.Cover = TCoverRef{.Mime = mime, .Found = true, .Data = image, .Item = item};
  Info.Tag.FieldData[SlotImageType] = imageType;
  Info.Tag.FieldData[SlotImageSize] = QString::number(image.size());
}

bool TAudioFile::ReadWMATags(const QString&) {
  QString coverFile, imageType;
  const bool inStream = !Info.Cover.Data.isEmpty();
  const QString mime = inStream ? Info.Cover.Mime : Info.Cover.Found ? AG->WMAGetPictureMimeW(Info.Cover.PictureType) : QString();
  if (ReadCover && Info.Cover.Found && CoverFileFromMime(mime, TmpDir, coverFile, imageType)) {
    try {
      const qint64 pos = AG->WMAGetPicturePosW(Info.Cover.PictureType);
      if (inStream)
        WriteFileReplacing(coverFile, Info.Cover.Data);  // its own bytes
      else if (pos >= 0)
        WriteFileReplacing(coverFile, Source(), pos, AG->WMAGetPictureSizeW(Info.Cover.PictureType));
      else
        AG->WMAGetPictureFileW(coverFile, Info.Cover.PictureType);
      Info.Tag.FieldData[SlotImageFn] = coverFile;
    } catch (const TEngineError& e) {
      ErrorMsg = e.Message();  // the tag is still shown
    }
  }
  AudioType = WMA;
  AudioTypeF = QLatin1String(AudioFormatRow(WMA)->name);
  TakeStreamResults();
  BitRateF = (BitRateVBR ? QStringLiteral("VBR ") : QStringLiteral("CBR ")) + FormatWhole(Locale, BitRate) +
             QStringLiteral(" kbps");
  SetCommonTexts();
  PlayerVersion = Version + u' ' + Encoder + QStringLiteral(" BR[") + BitRateF + QStringLiteral("] SR[") + SampleRateF + u']';
  TagType = QStringLiteral("WMAtags");
  Vendor = Info.Tag.FieldData[SlotVendor];
  SetTagFieldsFromSlots(Info.Tag.FieldData);
  SetNsTaglist();
  return true;
}

bool TAudioFile::SaveWMATags(const QString& fileName) {
  if (!AnalyzeFile(fileName)) return false;
  TTagSlots& slots = Info.Tag.FieldData;
  // Mending a field stored twice gives every copy the value shown.
  if (Mends(InteropCode::DuplicateField))
    for (const TFieldCopies& copies : Info.Interop.FieldCopies) AG->WMAUnifyCopiesW(copies.Field, AG->WMAGetUserItemW(copies.Field));
  // A field the user left as shown keeps its attribute untouched; a changed one is written to
  // the attribute it was read from.
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) {
    const QString shown = slots[slot];
    slots[slot] = TrimText(SlotField(slot));
    if (SameField(slots[slot], shown)) {
      slots[slot] = shown;
      continue;
    }
    AG->WMASetUserItemW(QLatin1String(kAttributes[slot][size_t(Info.ItemSource[size_t(slot)])]), slots[slot]);
  }
  // No new picture and KeepImage: the pictures stay as they are. Otherwise every front cover
  // goes, and on a removal every picture.
  const QString picture = TrimText(ImageFn);
  if (!(picture.isEmpty() && KeepImage)) {
    for (int i = AG->WMAGetPictureCountW(); i >= 1; --i)
      if (!KeepsPicture(i - 1)) AG->WMADeletePictureW(i);
    if (!picture.isEmpty()) AG->WMAAddPictureFileW(picture, QString(), kFrontCover);
    if (!Info.Cover.Data.isEmpty())
      Notes << (picture.isEmpty() ? QStringLiteral("The cover stored as an image stream beside the audio cannot be removed; "
                                                   "it stays and still shows")
                                  : QStringLiteral("The cover stored as an image stream beside the audio stays; the new "
                                                   "cover is written as WM/Picture, which is shown first"));
  }
  AG->WMASaveChangesToFileW(Target());
  return true;
}
