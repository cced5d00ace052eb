// The ID3 tags around a stream: the ID3v2 fields, comments, user texts and front cover, and
// writing them back as ID3v2.3 or ID3v2.4 (and into an ID3v1 block and an APEv2 tag the file has).
#include "Id3TagSet.h"
#include "ApeTag.h"
#include "AudioFile.h"
#include "EngineError.h"
#include "FrameCodeName.h"
#include "Id3Items.h"
#include "Id3v1.h"
#include "Interop.h"
#include "NonStandardItems.h"
#include "PictureList.h"
#include "SafeRewrite.h"
#include "UnitRoutines.h"

#include <cstring>

namespace {
// Slots read from and written to one text frame, in the order the writer sets them.
constexpr std::pair<int, quint32> kTextFrames[] = {
    {SlotTrackTitle, FrameCode("TIT2")},  {SlotTrackArtist, FrameCode("TPE1")},
    {SlotAlbumTitle, FrameCode("TALB")},  {SlotAlbumArtist, FrameCode("TPE2")},
    {SlotAlbumLabel, FrameCode("TPUB")},  {SlotGenre, FrameCode("TCON")},
    {SlotComposer, FrameCode("TCOM")},    {SlotLyricist, FrameCode("TEXT")},
    {SlotConductor, FrameCode("TPE3")},   {SlotOriginalArtist, FrameCode("TOPE")},
    {SlotSubTitles, FrameCode("TIT3")},   {SlotDiscNo, FrameCode("TPOS")},
    {SlotTrackNo, FrameCode("TRCK")},     {SlotBPM, FrameCode("TBPM")},
    {SlotAlbumSort, FrameCode("TSOA")},   {SlotArtistSort, FrameCode("TSOP")},
    {SlotTitleSort, FrameCode("TSOT")},   {SlotAlbumArtistSort, FrameCode("TSO2")},
    {SlotComposerSort, FrameCode("TSOC")}, {SlotCompilation, FrameCode("TCMP")},
};
}  // namespace

quint32 ID3TextFrameOfSlot(int slot) {
  for (const auto& [known, code] : kTextFrames)
    if (known == slot) return code;
  return 0;
}

namespace {
// Read from a user text when the frame gives nothing.
constexpr std::pair<int, const char*> kUserTextFallbacks[] = {
    {SlotAlbumSort, "AlbumSort"},        {SlotArtistSort, "ArtistSort"},   {SlotTitleSort, "TitleSort"},
    {SlotAlbumArtistSort, "AlbumArtistSort"}, {SlotComposerSort, "ComposerSort"}, {SlotCompilation, "Compilation"},
};
constexpr std::pair<int, const char*> kUserTexts[] = {
    {SlotOrchestra, "Orchestra"},
    {SlotTrackGain, "replaygain_track_gain"}, {SlotTrackPeak, "replaygain_track_peak"},
    {SlotAlbumGain, "replaygain_album_gain"}, {SlotAlbumPeak, "replaygain_album_peak"},
};
const QString kTrackNotes = QStringLiteral("TrackNotes");
const QString kTrackLyrics = QStringLiteral("TrackLyrics");
const QByteArray kEnglish = QByteArrayLiteral("eng");

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Comments iTunes and other encoders fill with technical data, never the user's comment.
bool TechnicalComment(const QString& description) { return description.startsWith(QLatin1String("iTun")); }

// The comment the editor shows: "TrackNotes", else the first without a description, else the
// first other one.
int ShownCommentIndex(const TID3v2Tag& tag) {
  int withoutDescription = -1, other = -1;
  for (int i = 0; i < tag.FrameCount(); ++i) {
    if (!FrameIDEquals(tag.Frames[size_t(i)].ID, QStringLiteral("COMM"))) continue;
    QByteArray language;
    QString description;
    tag.GetUnicodeComment(i, language, description);
    if (TechnicalComment(description)) continue;
    if (SameText(description, kTrackNotes)) return i;
    if (description.isEmpty() && withoutDescription < 0) withoutDescription = i;
    if (other < 0) other = i;
  }
  return withoutDescription >= 0 ? withoutDescription : other;
}

// The first user text with this description (letter case ignored), or -1.
int UserTextIndex(const TID3v2Tag& tag, const QString& description) {
  for (int i = 0; i < tag.FrameCount(); ++i) {
    if (!FrameIDEquals(tag.Frames[size_t(i)].ID, QStringLiteral("TXXX"))) continue;
    QString frameDescription;
    tag.GetUnicodeUserDefinedTextInformation(i, frameDescription);
    if (SameText(frameDescription, description)) return i;
  }
  return -1;
}

QString UserText(const TID3v2Tag& tag, int index) {
  QString description;
  return tag.GetUnicodeUserDefinedTextInformation(index, description);
}

// A text frame's values as the editor shows them.
QString ShownText(const TID3v2Tag& tag, int slot, quint32 code) {
  QStringList values = tag.GetUnicodeText(QString::fromLatin1(FrameCodeName(code))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  if (slot == SlotGenre) values = GenresForDisplay(values);
  return JoinValues(values);
}
}  // namespace

QString BuildReleaseDate(const QString& year, const QString& date, const QString& time) {
  if (year.isEmpty()) return {};
  QString result = year;
  const QString month = date.mid(2, 2), day = date.left(2);
  if (month.size() == 2 && month != QLatin1String("00")) {
    result += u'-' + month;
    if (day.size() == 2 && day != QLatin1String("00")) {
      result += u'-' + day;
      if (time.size() == 4) result += u'T' + time.left(2) + u':' + time.mid(2, 2);
    }
  }
  return result;
}

// The picture the cover field shows: the first front cover, else the first of type "Other"
// (CoverRank); -1 for none.
static int FrontCoverIndex(const TID3v2Tag& tag) {
  int best = -1, bestRank = kOtherPictureRank - 1;
  for (int i = 0; i < tag.FrameCount(); ++i) {
    QString mime, description;
    int type = 0;
    if (!FrameIDEquals(tag.Frames[size_t(i)].ID, QStringLiteral("APIC")) ||
        !tag.GetUnicodeCoverPictureInfo(i, mime, description, type))
      continue;
    if (const int rank = CoverRank(type); rank > bestRank) {
      best = i;
      bestRank = rank;
    }
  }
  return best;
}

TID3TagSet::TID3TagSet(TAudioFile& engine) : F(engine), Info(engine.Info) {}

TID3TagSet::~TID3TagSet() = default;

bool TID3TagSet::ReadID3Tags() {
  ID3Tags& id3 = Info.ID3Tag;
  TrailingAPE.reset();
  const bool result = !Info.ID3v2exist || ReadID3v2Frames();  // a rejected tag leaves the fields empty
  id3.FieldData = id3.FromV2;
  // An APEv2 tag behind the audio, then the ID3v1 block, fill what the ID3v2 tag lacks.
  if (F.AG->APEExistsW()) {
    TrailingAPE = std::make_unique<TApeTag>(F);
    TrailingAPE->ReadTrailingAPETag(F.Source());
    const TTagSlots& ape = Info.Tag.FieldData;
    for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
      if (id3.FieldData[slot].isEmpty()) id3.FieldData[slot] = ape[slot];
    if (id3.FieldData[SlotImageType].isEmpty() && Info.Cover.Found)
      for (int slot : {SlotImageType, SlotImageSize}) id3.FieldData[slot] = ape[slot];
  }
  const TID3v1Fields v1 = ParseID3v1(F.AG->ID3V1Block());
  if (F.AG->ID3V1Block().size() == qsizetype(sizeof Info.ID3v1Data))
    std::memcpy(&Info.ID3v1Data, F.AG->ID3V1Block().constData(), sizeof Info.ID3v1Data);
  Info.Interop.LeadingID3v2Tags = F.AG->ID3V2LeadingTagCountW();
  const std::pair<int, const QString*> fills[] = {
      {SlotTrackTitle, &v1.Title}, {SlotTrackArtist, &v1.Artist}, {SlotAlbumTitle, &v1.Album},
      {SlotReleased, &v1.Year},    {SlotTrackNo, &v1.Track},      {SlotGenre, &v1.Genre},
      {SlotComment, &v1.Comment}};
  for (const auto& [slot, value] : fills)
    if (id3.FieldData[slot].isEmpty()) id3.FieldData[slot] = *value;
  return result;
}

bool TID3TagSet::ReadID3v2Frames() {
  const TID3v2Tag& tag = F.AG->ID3V2Tag();
  if (F.AG->ID3V2LoadResult() != ID3V2LIBRARY_SUCCESS) {
    F.ErrorMsg = ID3v2ErrorText(F.AG->ID3V2LoadResult());
    return false;
  }
  ID3Tags& id3 = Info.ID3Tag;
  TTagSlots& slots = id3.FromV2;
  // The frames the fields show; the others are listed as non-standard items.
  std::vector<bool> shown(size_t(tag.FrameCount()));
  const auto show = [&](int index) {
    if (index >= 0) shown[size_t(index)] = true;
    return index;
  };
  for (const auto& [slot, code] : kTextFrames) {
    show(tag.FrameExists(QString::fromLatin1(FrameCodeName(code))));
    slots[slot] = ShownText(tag, slot, code);
  }
  for (const auto& [slot, description] : kUserTextFallbacks)
    if (slots[slot].isEmpty()) slots[slot] = UserText(tag, show(UserTextIndex(tag, QLatin1String(description))));
  for (const auto& [slot, description] : kUserTexts)
    slots[slot] = UserText(tag, show(UserTextIndex(tag, QLatin1String(description))));
  // Version 2.4 keeps the date in TDRC (some writers use the release time TDRL), shown as
  // stored; older tags in TYER and TDAT.
  const int year = tag.FrameExists(QStringLiteral("TYER")), date = tag.FrameExists(QStringLiteral("TDAT")),
            time = tag.FrameExists(QStringLiteral("TIME"));
  slots[SlotReleased] = BuildReleaseDate(tag.GetUnicodeText(year), tag.GetUnicodeText(date), tag.GetUnicodeText(time));
  if (!slots[SlotReleased].isEmpty()) {
    show(year);
    show(date);
    if (slots[SlotReleased].contains(u'T')) show(time);
  }
  for (const char* frame : {"TDRC", "TDRL"})
    if (slots[SlotReleased].isEmpty()) slots[SlotReleased] = tag.GetUnicodeText(show(tag.FrameExists(QLatin1String(frame))));
  if (const int comment = show(ShownCommentIndex(tag)); comment >= 0) {
    slots[SlotComment] = tag.GetUnicodeComment(comment, id3.CommentLanguage, slots[SlotCommentDesc]);
    id3.HasComment = true;
  }
  if (const int lyrics = show(tag.FrameExists(QStringLiteral("USLT"))); lyrics >= 0) {
    slots[SlotLyrics] = tag.GetUnicodeLyrics(lyrics, id3.LyricsLanguage, id3.LyricsDesc);
    id3.HasLyrics = true;
  }
  ListID3Frames(tag, shown);
  return true;
}

void TID3TagSet::ListID3Frames(const TID3v2Tag& tag, const std::vector<bool>& shown) {
  const int front = FrontCoverIndex(tag);
  for (int i = 0; i < tag.FrameCount(); ++i) {
    if (shown[size_t(i)]) continue;
    QByteArray data;
    QString mime, description, coverFile;
    int type = 0;
    if (!FrameIDEquals(tag.Frames[size_t(i)].ID, QStringLiteral("APIC")) ||
        !tag.GetUnicodeCoverPictureStream(i, data, mime, description, type)) {
      const TNsItem item = ID3FrameItem(tag, i, F.Locale);
      AddNonStandardItem(Info, item.Name, item.Value);
      continue;
    }
    const qsizetype picture = AddPicture(Info, WithPixelSize({DescribedName(QStringLiteral("APIC"), description), type, mime, data.size()},
                                                           data.left(kPixelHeadBytes)));
    // The cover's kind is known without extracting it, so that bulk reading can report it.
    if (i == front && CoverFileFromMime(mime, F.TmpDir, coverFile, Info.ID3Tag.FromV2[SlotImageType]))
      Info.Cover.Item = picture;
  }
}

void TID3TagSet::ReadID3Cover() {
  if (!F.ReadCover) return;
  const TID3v2Tag& tag = F.AG->ID3V2Tag();
  if (FrontCoverIndex(tag) < 0 && Info.Cover.Found && TrailingAPE) {  // an APEv2 tag's
    TrailingAPE->ExtractAPECover(QString());
    Info.ID3Tag.FieldData[SlotImageFn] = Info.Tag.FieldData[SlotImageFn];
  } else if (tag.FrameExists(QStringLiteral("APIC")) >= 0 && !ExtractFrontCover(tag)) {
    F.ErrorMsg = QStringLiteral("Error reading CoverImage");
  }
}

bool TID3TagSet::ExtractFrontCover(const TID3v2Tag& tag) {
  QByteArray picture;
  QString mime, description, coverFile, imageType;
  int type = 0;
  const int index = FrontCoverIndex(tag);
  if (index < 0 || !tag.GetUnicodeCoverPictureStream(index, picture, mime, description, type) || picture.isEmpty() ||
      !CoverFileFromMime(mime, F.TmpDir, coverFile, imageType))
    return false;
  try {
    WriteFileReplacing(coverFile, picture);  // its own bytes: keeping a cover never degrades it
  } catch (const TEngineError&) {
    return false;
  }
  Info.ID3Tag.FieldData[SlotImageFn] = coverFile;
  Info.ID3Tag.FieldData[SlotImageType] = imageType;
  return true;
}

bool TID3TagSet::SaveMP3Tags() {
  return F.AnalyzeFile(F.Source().FileName()) && SaveShownID3Tags();
}

bool TID3TagSet::SaveShownID3Tags() {
  TTagSlots& slots = Info.ID3Tag.FieldData;
  TTagSlots shown = slots;
  for (int slot = 0; slot <= SlotLyrics; ++slot) slots[slot] = TrimText(F.SlotField(slot));
  slots[SlotImageFn] = TrimText(F.ImageFn);
  slots[SlotImageType] = TrimText(F.ImageType);
  slots[SlotCommentDesc] = TrimText(F.CommentDesc);
  MendID3Tags(shown);
  return WriteID3Tags(shown);
}

// The tags players skip go, what they hold that the ID3v2 tag lacks carried into it first.
void TID3TagSet::MendID3Tags(TTagSlots& shown) {
  if (F.Mends(InteropCode::DuplicateTag)) F.AG->ID3V2MergeLeadingTagsW(F.Source());
  if (!F.Mends(InteropCode::ExtraTag) || !F.AG->APEExistsW()) return;
  const TTagSlots& ape = Info.Tag.FieldData;
  // A value the ID3v2 tag lacks counts as changed, so that it is written there.
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    if (Info.ID3Tag.FromV2[slot].isEmpty() && !ape[slot].isEmpty()) shown[slot].clear();
  const auto shownByField = [&](const QString& name) {
    return std::any_of(Info.ItemNames.cbegin(), Info.ItemNames.cend(),
                       [&](const QString& field) { return field.compare(name, Qt::CaseInsensitive) == 0; });
  };
  for (const TStoredItem& item : Info.StoredItems)
    if (item.Field && !shownByField(item.Name) && UserTextIndex(F.AG->ID3V2Tag(), item.Name) < 0)
      F.AG->ID3V2SetUserTextW(item.Name, item.Value);
}

// A tag keeps its version unless the user asked to convert: players and other taggers may rely on it.
bool TID3TagSet::WritesID3v24() const {
  const int present = Info.ID3v2exist ? F.AG->ID3V2Tag().MajorVersion : 0;
  if (!F.ConvertID3Version && (present == 3 || present == 4)) return present == 4;
  return F.WriteFormat;
}

void TID3TagSet::SetReleaseDate(const QString& released) {
  // Version 2.4 has one date frame; version 2.3 splits the date into year and day-month.
  // The other version's frames go, so that a cleared or changed date leaves no older one.
  F.AG->ID3V2DeleteAllFramesW(FrameCode("TIME"));
  if (WritesID3v24()) {
    for (quint32 code : {FrameCode("TYER"), FrameCode("TDAT")}) F.AG->ID3V2DeleteAllFramesW(code);
    F.AG->ID3V2SetTextFrameW(FrameCode("TDRC"), released);
    return;
  }
  F.AG->ID3V2DeleteAllFramesW(FrameCode("TDRC"));
  // "2019-03-15T10:20": the time goes to TIME as hours and minutes.
  const QString day = released.section(u'T', 0, 0), clock = released.section(u'T', 1);
  QString year = day, date, time;
  if (day.contains(u'-')) {
    year = ExtractField(day, QStringLiteral("-"), 1, true);
    const QString month = ExtractField(day, QStringLiteral("-"), 2, true);
    QString dayOfMonth = ExtractField(day, QStringLiteral("-"), 3, true);
    if (!month.isEmpty() && dayOfMonth.isEmpty()) dayOfMonth = QStringLiteral("00");
    date = dayOfMonth + month;
    const QString hours = clock.section(u':', 0, 0), minutes = clock.section(u':', 1, 1);
    if (date.size() == 4 && hours.size() == 2 && minutes.size() == 2) time = hours + minutes;
  }
  F.AG->ID3V2SetTextFrameW(FrameCode("TYER"), year);
  F.AG->ID3V2SetTextFrameW(FrameCode("TDAT"), date);
  F.AG->ID3V2SetTextFrameW(FrameCode("TIME"), time);
}

void TID3TagSet::ChangeID3v2Frames(const TTagSlots& shown) {
  const TTagSlots& slots = Info.ID3Tag.FieldData;
  const ID3Tags& id3 = Info.ID3Tag;
  // A field the user left as shown keeps its frames exactly as they were read; a value the
  // ID3v1 block filled in stays there and is not copied into the ID3v2 tag. A value an APEv2 tag
  // showed is changed there (TrailingAPETagAfterSave), not copied into ID3v2 either, unless the
  // APEv2 tag goes and its values move into ID3v2.
  const auto shownFromAPE = [&](int slot) {
    return Info.APEexist && !F.Mends(InteropCode::ExtraTag) && id3.FromV2[slot].isEmpty() && !Info.Tag.FieldData[slot].isEmpty();
  };
  const auto changed = [&](int slot) { return !SameField(slots[slot], shown[slot]) && !shownFromAPE(slot); };
  // A new cover or none: the picture shown as the cover goes, whatever its type (the frames are
  // still as loaded here), and every front cover with it.
  const bool coverChanges = !(slots[SlotImageFn].isEmpty() && F.KeepImage);
  if (coverChanges) F.AG->ID3V2DeleteFrameAtW(FrontCoverIndex(F.AG->ID3V2Tag()));
  F.AG->SetConfigValueW(CF_ID3V2PADDINGSIZE, std::max(F.ID3padSize, 0));
  F.AG->ID3V2SetFormatAndEncodingW(WritesID3v24() ? 3 : 2, F.WriteUnicode ? 1 : 0);
  for (const auto& [slot, code] : kTextFrames) {
    if (changed(slot)) F.AG->ID3V2SetTextValuesW(code, SplitValues(slots[slot]));
    if (slot == SlotGenre && changed(SlotReleased)) SetReleaseDate(slots[SlotReleased]);
  }
  if (changed(SlotComment))
    F.AG->ID3V2SetContentFrameW(FrameCode("COMM"), id3.HasComment ? id3.CommentLanguage : kEnglish,
                              id3.HasComment ? id3.FromV2[SlotCommentDesc] : kTrackNotes, slots[SlotComment]);
  if (changed(SlotLyrics))
    F.AG->ID3V2SetContentFrameW(FrameCode("USLT"), id3.HasLyrics ? id3.LyricsLanguage : kEnglish,
                              id3.HasLyrics ? id3.LyricsDesc : kTrackLyrics, slots[SlotLyrics]);
  for (const auto& [slot, description] : kUserTexts)
    if (changed(slot)) F.AG->ID3V2SetUserTextW(QLatin1String(description), slots[slot]);
  // No new picture and KeepImage: every picture frame stays exactly as it is. Otherwise the front
  // covers go, and the other pictures stay.
  if (coverChanges) F.AG->ID3V2DeletePicturesW(3);
  // A named picture that cannot be read is an error, not a cover silently dropped.
  if (!slots[SlotImageFn].isEmpty()) F.AG->ID3V2AddPictureFileW(slots[SlotImageFn], QStringLiteral("CoverImage"), 3);
}

bool TID3TagSet::WriteID3Tags(const TTagSlots& shown) {
  const TTagSlots& slots = Info.ID3Tag.FieldData;
  ChangeID3v2Frames(shown);
  if (Info.ID3v1exist) {
    // Only what the user changed; the rest of the block stays as it was. It is written with the
    // ID3v2 tag, in the same rewrite.
    const std::pair<int, void (TAudioGenie3::*)(const QString&)> fields[] = {
        {SlotTrackTitle, &TAudioGenie3::ID3V1SetTitleW}, {SlotTrackArtist, &TAudioGenie3::ID3V1SetArtistW},
        {SlotAlbumTitle, &TAudioGenie3::ID3V1SetAlbumW}, {SlotReleased, &TAudioGenie3::ID3V1SetYearW},
        {SlotComment, &TAudioGenie3::ID3V1SetCommentW},  {SlotTrackNo, &TAudioGenie3::ID3V1SetTrackW}};
    // Mending a block that says something else than the ID3v2 tag rewrites every field of it.
    const bool all = F.Mends(InteropCode::ID3v1Differs);
    for (const auto& [slot, set] : fields)
      if (all || !SameField(slots[slot], shown[slot])) (F.AG.get()->*set)(slots[slot]);
    if (all || !SameField(slots[SlotGenre], shown[SlotGenre]))
      F.AG->ID3V1SetGenreW(ID3GenreNumber(SplitValues(slots[SlotGenre]).value(0)));
  }
  // An APEv2 tag whose items were carried into ID3v2 goes; otherwise it changes with the fields.
  if (F.Mends(InteropCode::ExtraTag) && F.AG->APEExistsW() && TrailingAPE)
    F.AG->APESetTrailingTagW(TrailingAPE->TagStart(), {});
  else if (const auto ape = TrailingAPE ? TrailingAPE->TrailingAPETagAfterSave(F.Source(), shown, slots) : std::nullopt)
    F.AG->APESetTrailingTagW(TrailingAPE->TagStart(), *ape);
  F.AG->ID3V2SaveChangesToFileW(F.Target());
  NoteDroppedID3Frames();
  return true;
}

void TID3TagSet::NoteDroppedID3Frames() {
  if (!F.AG->ID3V2DroppedFramesW().isEmpty())
    F.Notes << QStringLiteral("ID3v2.2 frames with no name in version 2.%1 were not written: %2")
                 .arg(WritesID3v24() ? 4 : 3)
                 .arg(F.AG->ID3V2DroppedFramesW().join(QStringLiteral(", ")));
}

bool TID3TagSet::RemoveID3AndAPETags() {
  if (!F.AnalyzeFile(F.Source().FileName())) return false;
  F.AG->RemoveAllTagsFromFileW(F.Target(), Info.APEexist);
  return true;
}

bool TID3TagSet::HashID3Payload() {
  F.MD5value = F.AG->GetMD5ValueFromFileW(F.Source());
  return true;
}
