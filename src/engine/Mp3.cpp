// MP3: the analysis through the library, the ID3v2 fields, comments, user texts and front
// cover, and writing them back as ID3v2.3 or ID3v2.4 (and into an ID3v1 block the file has).
#include "AudioFile.h"
#include "EngineError.h"
#include "SafeRewrite.h"
#include "UnitRoutines.h"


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
// Read from a user text when the frame gives nothing.
constexpr std::pair<int, const char*> kUserTextFallbacks[] = {
    {SlotAlbumSort, "AlbumSort"},        {SlotArtistSort, "ArtistSort"},   {SlotTitleSort, "TitleSort"},
    {SlotAlbumArtistSort, "AlbumArtistSort"}, {SlotComposerSort, "ComposerSort"}, {SlotCompilation, "Compilation"},
};
// Read on every load from user texts alone, since these slots have no text frame of their own.
constexpr std::pair<int, const char*> kUserTexts[] = {
    {SlotOrchestra, "Orchestra"},
    {SlotTrackGain, "replaygain_track_gain"}, {SlotTrackPeak, "replaygain_track_peak"},
    {SlotAlbumGain, "replaygain_album_gain"}, {SlotAlbumPeak, "replaygain_album_peak"},
};
// The description of the comment whose text the Comment field shows and saves.
const QString kTrackNotes = QStringLiteral("TrackNotes");
// The pair arrays are used from index 1; every loop here runs 1..count and leaves index 0 unused.
constexpr int kCommentPairs = 5;
constexpr int kUserPairs = 50;

// Same bytes as FrameCodeName, but as a QString for the library's text calls; the trailing zero
// ends the Latin-1 conversion.
QString IdOf(quint32 code) {
  const char id[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
  return QString::fromLatin1(id);
}

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

// The date is DDMM as TDAT holds it: year "1999" with date "2503" gives "1999-03-25". A month of
// "00" drops both month and day, leaving "1999".
QString BuildReleaseDate(const QString& year, const QString& date) {
  if (year.isEmpty()) return {};
  QString result = year;
  const QString month = date.mid(2, 2), day = date.left(2);
  if (month.size() == 2 && month != QLatin1String("00")) {
    result += u'-' + month;
    if (day.size() == 2 && day != QLatin1String("00")) result += u'-' + day;
  }
  return result;
}

// The first front cover; pictures of other types are never shown.
static int FrontCoverIndex(const TID3v2Tag& tag) {
  // Returns the index of the first APIC frame of picture type 3; -1 when there is none.
  for (int i = 0; i < tag.FrameCount(); ++i) {
    QString mime, description;
    int type = 0;
    if (FrameIDEquals(tag.Frames[size_t(i)].ID, QStringLiteral("APIC")) &&
        tag.GetUnicodeCoverPictureInfo(i, mime, description, type) && type == 3)
      return i;
  }
  return -1;
}

bool TAudioFile::AnalyzeMP3(const QString& fileName) {
  // An empty error prefix means the library's message reaches ErrorMsg unchanged, unlike the other
  // formats.
  if (!AnalyzeWithLibrary(fileName, MPEG, QStringLiteral("Not a valid mp3-file"), QString())) return false;
  Info.Version = AG->MPEGGetVersionW() + u' ' + AG->MPEGGetLayerW();
  Info.Encoder = AG->MPEGGetEncoderW();
  Info.BitRate = AG->AUDIOGetBitrateW();
  Info.BitRateVBR = AG->MPEGIsVBRW();
  Info.ID3v2exist = AG->ID3V2ExistsW();
  if (Info.ID3v2exist) Info.ID3v2Size = AG->ID3V2GetSizeW();
  Info.ID3v1exist = AG->ID3V1ExistsW();
  Info.APEexist = AG->APEExistsW();
  // Its return value is ignored: a failed load leaves ErrorMsg set and the ID3 fields as they
  // were.
  if (Info.ID3v2exist) ReadID3v2Tag(fileName);  // a rejected tag leaves the fields empty
  return true;
}

bool TAudioFile::ReadID3v2Tag(const QString&) {
  const TID3v2Tag& tag = AG->ID3V2Tag();
  // The frame list is read only after a successful load; on failure nothing in Info.ID3Tag
  // changes.
  if (AG->ID3V2LoadResult() != ID3V2LIBRARY_SUCCESS) {
    ErrorMsg = ID3v2ErrorText(AG->ID3V2LoadResult());
    return false;
  }
  ID3Tags& id3 = Info.ID3Tag;
  int users = 0, comments = 0;
  for (int i = 0; i < tag.FrameCount(); ++i) {
    const TFrameID& id = tag.Frames[size_t(i)].ID;
    // The counter advances only for TXXX frames; from the 51st on, frames are counted but not
    // stored.
    if (FrameIDEquals(id, QStringLiteral("TXXX")) && ++users <= kUserPairs)
      id3.UserText[users] = tag.GetUnicodeUserDefinedTextInformation(i, id3.UserDesc[users]);
    if (FrameIDEquals(id, QStringLiteral("COMM")) && ++comments <= kCommentPairs) {
      QByteArray language;
      id3.CommentText[comments] = tag.GetUnicodeComment(i, language, id3.CommentDesc[comments]);
    }
  }
  if (comments > 0) {
    // The comment described "TrackNotes" feeds the Comment field; if there is none, comment 1 is
    // relabelled so that it does.
    int k = FindCommentIndex(kTrackNotes);
    if (k < 1) {  // the first comment takes over, and a save writes it back as "TrackNotes"
      k = 1;
      id3.CommentDesc[1] = kTrackNotes;
    }
    id3.FieldData[SlotComment] = id3.CommentText[k];
    id3.FieldData[SlotCommentDesc] = id3.CommentDesc[k];
  }
  TTagSlots& slots = id3.FieldData;
  // No ID3v2 frame maps to Vendor, so a value left from another format is cleared.
  slots[SlotVendor].clear();
  // Every listed frame is read, so a frame missing from the tag empties its slot.
  for (const auto& [slot, code] : kTextFrames) slots[slot] = tag.GetUnicodeText(IdOf(code));
  for (const auto& [slot, description] : kUserTextFallbacks)
    if (slots[slot].isEmpty()) slots[slot] = GetUserText(QLatin1String(description));
  for (const auto& [slot, description] : kUserTexts) slots[slot] = GetUserText(QLatin1String(description));
  // Version 2.4 keeps the date in TDRC (some writers use the release time TDRL); older tags
  // in TYER and TDAT.
  const QString year = tag.GetUnicodeText(QStringLiteral("TYER"));
  // The v2.3 year and day-month come first; TDRC and then TDRL are used only while the date is
  // still empty.
  slots[SlotReleased] = BuildReleaseDate(year, tag.GetUnicodeText(QStringLiteral("TDAT")));
  for (const char* frame : {"TDRC", "TDRL"})
    if (slots[SlotReleased].isEmpty()) slots[SlotReleased] = tag.GetUnicodeText(QLatin1String(frame));
  // FrameExists gives the first lyrics frame's index, negative when there is none.
  const int lyrics = tag.FrameExists(QStringLiteral("USLT"));
  if (lyrics >= 0) {
    QByteArray language;
    QString description;
    slots[SlotLyrics] = tag.GetUnicodeLyrics(lyrics, language, description);
  }
  // The cover's kind is known without extracting it, so that bulk reading can report it.
  QString mime, description, coverFile;
  int type = 0;
  // Only the MIME type is used here, to set SlotImageType; the cover file's name is discarded and
  // nothing is written.
  if (tag.GetUnicodeCoverPictureInfo(FrontCoverIndex(tag), mime, description, type))
    CoverFileFromMime(mime, TmpDir, coverFile, slots[SlotImageType]);
  return true;
}

void TAudioFile::ReadID3Cover() {
  const TID3v2Tag& tag = AG->ID3V2Tag();
  // The APIC check avoids an error for a file without pictures; a file whose pictures include no
  // front cover still gets the error.
  if (ReadCover && tag.FrameExists(QStringLiteral("APIC")) >= 0 && !ExtractFrontCover(tag))
    ErrorMsg = QStringLiteral("Error reading CoverImage");
}

int TAudioFile::FindCommentIndex(const QString& description) const {
  // The search stops at the first empty text, so a pair placed after a gap is never found; 0 means
  // no match.
  for (int i = 1; i <= kCommentPairs && !Info.ID3Tag.CommentText[i].isEmpty(); ++i)
    if (SameText(Info.ID3Tag.CommentDesc[i], description)) return i;
  return 0;
}

QString TAudioFile::GetUserText(const QString& description) const {
  // Stops at the first empty description, in the same way as FindCommentIndex.
  for (int i = 1; i <= kUserPairs && !Info.ID3Tag.UserDesc[i].isEmpty(); ++i)
    if (SameText(Info.ID3Tag.UserDesc[i], description)) return Info.ID3Tag.UserText[i];
  return {};
}

bool TAudioFile::ExtractFrontCover(const TID3v2Tag& tag) {
  QByteArray picture;
  QString mime, description, coverFile, imageType;
  int type = 0;
  const int index = FrontCoverIndex(tag);
  // Fails without writing anything when there is no front cover, no image data, or a MIME type
  // with no known file kind.
  if (index < 0 || !tag.GetUnicodeCoverPictureStream(index, picture, mime, description, type) || picture.isEmpty() ||
      !CoverFileFromMime(mime, TmpDir, coverFile, imageType))
    return false;
  try {
    WriteFileReplacing(coverFile, picture);  // its own bytes: keeping a cover never degrades it
  } catch (const TEngineError&) {
    return false;
  }
  // Set only after the bytes are on disk, so the field never names a file that was not written.
  Info.ID3Tag.FieldData[SlotImageFn] = coverFile;
  Info.ID3Tag.FieldData[SlotImageType] = imageType;
  return true;
}

bool TAudioFile::ReadMP3Tags(const QString&) {
  // Runs before the slot copy below, so that the extracted cover's file and type reach the fields.
  ReadID3Cover();
  AudioType = MPEG;
  AudioTypeF = QLatin1String(AudioFormatRow(MPEG)->name);
  TakeStreamResults();
  // For example, 192 kbps with a variable rate gives "VBR 192 kbps".
  BitRateF = (BitRateVBR ? QStringLiteral("VBR ") : QStringLiteral("CBR ")) + FormatNumber(Locale, BitRate, 4, 0) +
             QStringLiteral(" kbps");
  ID3v2exist = Info.ID3v2exist;
  ID3v1exist = Info.ID3v1exist;
  APEexist = Info.APEexist;
  TagSize = Info.ID3v2Size;
  // Needs the values TakeStreamResults copied, and fills SampleRateF, which PlayerVersion uses on
  // the next line.
  SetCommonTexts();
  PlayerVersion = Info.Version + u' ' + Info.Encoder + QStringLiteral(" BR[") + BitRateF + QStringLiteral("] SR[") +
                  SampleRateF + u']';
  TagType = QStringLiteral("ID3v") + AG->ID3V2GetVersionW();
  MD5value = Info.MD5value;
  if (ID3v2exist) {
    // The encoding byte of the title frame, as ID3v2 numbers it: 1 and 2 are the two UTF-16 forms,
    // and any other value adds no text.
    switch (AG->ID3V2GetEncodingW(FrameCode("TIT2"))) {
      case 0: TagEncoding = QStringLiteral("ISO-8859-1"); break;
      case 1:
      case 2: TagEncoding = QStringLiteral("UTF-16"); break;
      case 3: TagEncoding = QStringLiteral("UTF-8"); break;
      default: break;
    }
    if (!TagEncoding.isEmpty()) TagType += QStringLiteral(" ¤ ") + TagEncoding;
  }
  // Copies every slot, SlotCommentDesc included, unlike SetTagFieldsFromSlots.
  for (int slot = 0; slot < TagSlotCount; ++slot) SlotField(slot) = Info.ID3Tag.FieldData[slot];
  return true;
}

bool TAudioFile::SaveMP3Tags(const QString& fileName) {
  // Loads the file's current tag into the library first, so that frames with no field survive the
  // save.
  if (!AnalyzeFile(fileName)) return false;
  TTagSlots& slots = Info.ID3Tag.FieldData;
  // Fields up to SlotLyrics come from the slot fields; the image and comment description come from
  // their own members.
  for (int slot = 0; slot <= SlotLyrics; ++slot) slots[slot] = TrimText(SlotField(slot));
  slots[SlotImageFn] = TrimText(ImageFn);
  slots[SlotImageType] = TrimText(ImageType);
  slots[SlotCommentDesc] = TrimText(CommentDesc);
  return WriteID3Tags(fileName);
}

void TAudioFile::SetComment(const QString& description, const QString& text) {
  ID3Tags& id3 = Info.ID3Tag;
  SetPair(id3.CommentDesc.data(), id3.CommentText.data(), kCommentPairs, description, text);
}

void TAudioFile::SetUserText(const QString& description, const QString& text) {
  ID3Tags& id3 = Info.ID3Tag;
  SetPair(id3.UserDesc.data(), id3.UserText.data(), kUserPairs, description, text);
}

// Updates the pair whose description matches, ignoring case, or else fills the last empty pair.
// With pairs 1 and 2 in use and 3 to 5 empty, a new pair goes to 5. An empty text clears a
// matching pair and never adds one.
void TAudioFile::SetPair(QString* descriptions, QString* texts, int count, const QString& description,
                         const QString& text) {
  int free = 0;
  // The loop goes on past empty pairs, so a match further on is still found and updated.
  for (int i = 1; i <= count; ++i) {
    if (texts[i].isEmpty()) {
      free = i;
      continue;
    }
    if (!SameText(descriptions[i], description)) continue;
    if (text.isEmpty()) descriptions[i].clear();
    texts[i] = text;
    return;
  }
  // All pairs in use: the new one is dropped rather than overwriting another.
  if (free > 0 && !text.isEmpty()) {
    descriptions[free] = description;
    texts[free] = text;
  }
}

void TAudioFile::SetReleaseDate(const QString& released) {
  // Version 2.4 has one date frame; version 2.3 splits the date into year and day-month.
  if (WriteFormat) {
    AG->ID3V2SetTextFrameW(FrameCode("TDRC"), released);
    return;
  }
  QString year = released, date;
  if (released.contains(u'-')) {
    year = ExtractField(released, QStringLiteral("-"), 1, true);
    const QString month = ExtractField(released, QStringLiteral("-"), 2, true);
    QString day = ExtractField(released, QStringLiteral("-"), 3, true);
    // "1999-03-25" gives TYER "1999" and TDAT "2503"; "1999-03" gives TDAT "0003", whose day "00"
    // reads back as month only.
    if (!month.isEmpty() && day.isEmpty()) day = QStringLiteral("00");
    date = day + month;
  }
  AG->ID3V2SetTextFrameW(FrameCode("TYER"), year);
  AG->ID3V2SetTextFrameW(FrameCode("TDAT"), date);
}

bool TAudioFile::WriteID3Tags(const QString& fileName) {
  const TTagSlots& slots = Info.ID3Tag.FieldData;
  AG->SetConfigValueW(CF_ID3V2PADDINGSIZE, ID3padSize);
  // Version 2.4 or 2.3, and Unicode or Latin-1 text.
  AG->ID3V2SetFormatAndEncodingW(WriteFormat ? 3 : 2, WriteUnicode ? 1 : 0);
  for (const auto& [slot, code] : kTextFrames) {
    AG->ID3V2SetTextFrameW(code, slots[slot]);
    // The date frames are written at the genre's turn, so they follow the table's order.
    if (slot == SlotGenre) SetReleaseDate(slots[SlotReleased]);
  }

  ID3Tags& id3 = Info.ID3Tag;
  // The Comment field goes in as the "TrackNotes" pair before all COMM frames are deleted and
  // rebuilt from the pairs. Comments read from the file thereby survive, in pair order.
  SetComment(kTrackNotes, slots[SlotComment]);
  AG->ID3V2DeleteAllFramesW(FrameCode("COMM"));
  for (int i = 1; i <= kCommentPairs; ++i)
    if (!id3.CommentText[i].isEmpty()) AG->ID3V2AddCommentW(QStringLiteral("eng"), id3.CommentDesc[i], id3.CommentText[i]);
  AG->ID3V2DeleteAllFramesW(FrameCode("USLT"));
  if (!slots[SlotLyrics].isEmpty()) AG->ID3V2AddLyricW(QStringLiteral("eng"), QStringLiteral("TrackLyrics"), slots[SlotLyrics]);
  SetUserText(QStringLiteral("Orchestra"), slots[SlotOrchestra]);
  AG->ID3V2DeleteAllFramesW(FrameCode("TXXX"));
  // A pair is written only when it has both a description and a text.
  for (int i = 1; i <= kUserPairs; ++i)
    if (!id3.UserDesc[i].isEmpty() && !id3.UserText[i].isEmpty()) AG->ID3V2AddUserTextW(id3.UserDesc[i], id3.UserText[i]);
  // No new picture and KeepImage: every picture frame stays exactly as it is.
  if (!(slots[SlotImageFn].isEmpty() && KeepImage)) AG->ID3V2DeleteAllFramesW(FrameCode("APIC"));
  // A named picture that cannot be read is an error, not a cover silently dropped.
  if (!slots[SlotImageFn].isEmpty() &&
      !AG->ID3V2AddPictureFileW(slots[SlotImageFn], QStringLiteral("CoverImage"), 3, 0)) {
    ErrorMsg = AG->AUDIOGetLastErrorTextW();
    return false;
  }
  bool result = AG->ID3V2SaveChangesToFileW(fileName);
  if (!result) ErrorMsg = AG->AUDIOGetLastErrorTextW();
  // An ID3v1 block is updated only when the file already has one; none is created.
  if (Info.ID3v1exist) {
    AG->ID3V1SetTitleW(slots[SlotTrackTitle]);
    AG->ID3V1SetArtistW(slots[SlotTrackArtist]);
    AG->ID3V1SetAlbumW(slots[SlotAlbumTitle]);
    AG->ID3V1SetYearW(slots[SlotReleased]);
    AG->ID3V1SetCommentW(slots[SlotComment]);
    AG->ID3V1SetTrackW(slots[SlotTrackNo]);
    if (AG->ID3V1SaveChangesToFileW(fileName))
      result = true;
    else
      ErrorMsg = AG->AUDIOGetLastErrorTextW();
  }
  return result;
}

bool TAudioFile::RemoveID3AndAPETags(const QString& fileName) {
  // Each tag is removed only when the fresh analysis found it, in the order ID3v1, ID3v2, APEv2.
  if (!AnalyzeFile(fileName)) return false;
  bool result = true;
  const auto remove = [&](bool exists, bool (TAudioGenie3::*call)(const QString&)) {
    if (!exists) return;
    result = (AG.get()->*call)(fileName);
    ErrorMsg = AG->AUDIOGetLastErrorTextW();
  };
  remove(Info.ID3v1exist, &TAudioGenie3::ID3V1RemoveTagFromFileW);
  remove(Info.ID3v2exist, &TAudioGenie3::ID3V2RemoveTagFromFileW);
  remove(Info.APEexist, &TAudioGenie3::APERemoveTagFromFileW);
  return result;
}
