// WMA: attributes through the library, read from the first name that has a text.
#include "EngineError.h"
#include "Interop.h"
#include "LibraryFormatHandler.h"
#include "LibraryFormats.h"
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

class TWma : public TLibraryFormatHandler {
public:
  explicit TWma(TAudioFile& engine) : TLibraryFormatHandler(engine) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;
  bool SaveTags(TFileSource& file, TWriteTarget& target) override;

private:
  void ShowStreamImage();  // an ASF image stream's picture, as the cover when no WM/Picture is
};

std::unique_ptr<TFormatHandler> MakeWma(TAudioFile& engine) { return std::make_unique<TWma>(engine); }

bool TWma::Analyze(TFileSource& file) {
  if (!AnalyzeStream(file, WMA, QStringLiteral("Not a valid wma-file"))) return false;
  TAudioGenie3& ag = *F.AG;
  Info.Version = ag.WMAGetUserItemW(QStringLiteral("WMFSDKVersion"));
  Info.Encoder = ag.WMAGetUserItemW(QStringLiteral("WM/ToolName"));
  Info.BitRate = ag.AUDIOGetBitrateW();
  Info.BitRateVBR = ag.WMAIsVBRW();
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
    int& source = FItemSource[size_t(slot)];
    source = -1;
    for (qsizetype i = 0; i < names[size_t(slot)].size() && slots[slot].isEmpty(); ++i) {
      bool present = false;
      slots[slot] = ag.WMAGetUserItemW(names[size_t(slot)][i], &present);
      if (!slots[slot].isEmpty() || (source < 0 && present)) source = int(i);
    }
    source = std::max(source, 0);
  }
  for (const auto& [name, values] : ag.WMASplitAttributesW())
    Info.Interop.FieldCopies.append({name, values, {}});
  for (int i = 1; i <= ag.WMAGetPictureCountW(); ++i) {
    const TPictureItem picture{QStringLiteral("WM/Picture"), ag.WMAGetPictureTypeW(i), ag.WMAGetPictureMimeW(i),
                               ag.WMAGetPictureSizeW(i)};
    const qint64 pos = ag.WMAGetPicturePosW(i);
    const qsizetype item = AddPicture(Info, pos >= 0 ? WithPixelSize(picture, file, pos)
                                                     : WithPixelSize(picture, ag.WMAGetPictureHeadW(i, kPixelHeadBytes)));
    const int rank = CoverRank(ag.WMAGetPictureTypeW(i));
    if (rank < kOtherPictureRank || (Info.Cover.Found && rank <= CoverRank(ag.WMAGetPictureTypeW(Info.Cover.PictureType)))) continue;
    QString coverFile;
    if (CoverFileFromMime(ag.WMAGetPictureMimeW(i), F.TmpDir, coverFile, slots[SlotImageType])) Info.Cover.Item = item;
    slots[SlotImageSize] = QString::number(ag.WMAGetPictureSizeW(i));
    Info.Cover.PictureType = i;  // the front cover's index, for extraction
    Info.Cover.Found = true;
  }
  ShowStreamImage();
  return true;
}

void TWma::ShowStreamImage() {
  // ffmpeg stores an attached picture as an image stream beside the audio: the cover when no
  // WM/Picture is.
  const QByteArray image = F.AG->WMAGetStreamImageW();
  if (image.isEmpty()) return;
  const QString mime = SniffedImageMime(image);
  const qsizetype item =
      AddPicture(Info, WithPixelSize({QStringLiteral("image stream"), -1, mime, image.size()}, image.left(kPixelHeadBytes)));
  QString coverFile, imageType;
  if (Info.Cover.Found || !CoverFileFromMime(mime, F.TmpDir, coverFile, imageType)) return;
  Info.Cover = TCoverRef{.Mime = mime, .Found = true, .Data = image, .Item = item};
  Info.Tag.FieldData[SlotImageType] = imageType;
  Info.Tag.FieldData[SlotImageSize] = QString::number(image.size());
}

bool TWma::ReadTags(TFileSource& file) {
  TAudioGenie3& ag = *F.AG;
  QString coverFile, imageType;
  const bool inStream = !Info.Cover.Data.isEmpty();
  const QString mime = inStream ? Info.Cover.Mime : Info.Cover.Found ? ag.WMAGetPictureMimeW(Info.Cover.PictureType) : QString();
  if (F.ReadCover && Info.Cover.Found && CoverFileFromMime(mime, F.TmpDir, coverFile, imageType)) {
    try {
      const qint64 pos = ag.WMAGetPicturePosW(Info.Cover.PictureType);
      if (inStream)
        WriteFileReplacing(coverFile, Info.Cover.Data);  // its own bytes
      else if (pos >= 0)
        WriteFileReplacing(coverFile, file, pos, ag.WMAGetPictureSizeW(Info.Cover.PictureType));
      else
        ag.WMAGetPictureFileW(coverFile, Info.Cover.PictureType);
      Info.Tag.FieldData[SlotImageFn] = coverFile;
    } catch (const TEngineError& e) {
      F.ErrorMsg = e.Message();  // the tag is still shown
    }
  }
  TakeStream(WMA);
  F.BitRateF = (F.BitRateVBR ? QStringLiteral("VBR ") : QStringLiteral("CBR ")) + FormatWhole(F.Locale, F.BitRate) +
               QStringLiteral(" kbps");
  F.SetCommonTexts();
  F.PlayerVersion = F.Version + u' ' + F.Encoder + QStringLiteral(" BR[") + F.BitRateF + QStringLiteral("] SR[") +
                    F.SampleRateF + u']';
  F.TagType = QStringLiteral("WMAtags");
  F.Vendor = Info.Tag.FieldData[SlotVendor];
  F.SetTagFieldsFromSlots(Info.Tag.FieldData);
  F.SetNsTaglist();
  return true;
}

bool TWma::SaveTags(TFileSource& file, TWriteTarget& target) {
  if (!F.AnalyzeFile(file.FileName())) return false;
  TAudioGenie3& ag = *F.AG;
  TTagSlots& slots = Info.Tag.FieldData;
  // Mending a field stored twice gives every copy the value shown.
  if (F.Mends(InteropCode::DuplicateField))
    for (const TFieldCopies& copies : Info.Interop.FieldCopies) ag.WMAUnifyCopiesW(copies.Field, ag.WMAGetUserItemW(copies.Field));
  // A field the user left as shown keeps its attribute untouched; a changed one is written to
  // the attribute it was read from.
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) {
    const QString shown = slots[slot];
    slots[slot] = TrimText(F.SlotField(slot));
    if (SameField(slots[slot], shown)) {
      slots[slot] = shown;
      continue;
    }
    ag.WMASetUserItemW(QLatin1String(kAttributes[slot][size_t(FItemSource[size_t(slot)])]), slots[slot]);
  }
  // No new picture and KeepImage: the pictures stay as they are. Otherwise every front cover
  // goes, and on a removal every picture.
  const QString picture = TrimText(F.ImageFn);
  if (!(picture.isEmpty() && F.KeepImage)) {
    for (int i = ag.WMAGetPictureCountW(); i >= 1; --i)
      if (!F.KeepsPicture(i - 1)) ag.WMADeletePictureW(i);
    if (!picture.isEmpty()) ag.WMAAddPictureFileW(picture, QString(), kFrontCover);
    if (!Info.Cover.Data.isEmpty())
      F.Notes << (picture.isEmpty() ? QStringLiteral("The cover stored as an image stream beside the audio cannot be removed; "
                                                     "it stays and still shows")
                                    : QStringLiteral("The cover stored as an image stream beside the audio stays; the new "
                                                     "cover is written as WM/Picture, which is shown first"));
  }
  ag.WMASaveChangesToFileW(target);
  return true;
}
