/*
 * Works out, from the finished read, what a file holds that players treat differently, with no
 * further file access. InteropFindings picks the checks by the engine's AudioType: ID3 checks for
 * MP3 and True Audio, comment blocks for FLAC, field copies for WAV and WMA. It then runs the
 * APEv2, COVERART and picture checks for every format. Each finding pairs an InteropCode with a
 * message and says whether a save can fix it.
 */
#include "Interop.h"

#include "AudioFile.h"
#include "Id3v1.h"
#include "PictureBlock.h"

namespace {
TInteropFinding Finding(const char* code, const QString& message, bool fixable) {
  return {QLatin1String(code), message, fixable};
}

QString Quoted(const QString& text) { return u'"' + text + u'"'; }

// A text as an ID3v1 field of `length` bytes holds it: Latin-1, a character beyond it as "?",
// cut to the field, trailing blanks dropped.
QString AsID3v1Field(const QString& text, int length) {
  QString field;
  // The cut is by characters and comes before the replacement, so a 35-character title keeps its
  // first 30, with any character above Latin-1 turned into "?".
  for (const QChar c : text.left(length)) field += c.unicode() > 0xFF ? QChar(u'?') : c;
  while (field.endsWith(u' ')) field.chop(1);
  return field;
}

bool SameGenre(const QString& v1, const QString& v2) {
  // Only the first of the ID3v2 genre's values is compared, because an ID3v1 block holds a single
  // genre.
  const QString first = SplitValues(v2).value(0);
  // A genre the ID3v1 list lacks cannot be stored there: whatever the block holds says nothing.
  return ID3GenreNumber(first) == 255 || v1.compare(first, Qt::CaseInsensitive) == 0;
}

// `Title "A" against "B"` for every field both tags hold and tell apart.
QStringList ID3v1Differences(const TID3v1Fields& v1, const TTagSlots& v2) {
  struct Pair {
    const char* name;
    const QString& v1;
    int slot;
    int length;
  };
  // When a track number is present the comment field is two bytes shorter, as ID3v1.1 keeps the
  // track in the comment's last two bytes.
  const int commentLength = v1.Track.isEmpty() ? 30 : 28;
  const Pair pairs[] = {{"Title", v1.Title, SlotTrackTitle, 30}, {"Artist", v1.Artist, SlotTrackArtist, 30},
                        {"Album", v1.Album, SlotAlbumTitle, 30}, {"Year", v1.Year, SlotReleased, 4},
                        {"Comment", v1.Comment, SlotComment, commentLength}};
  QStringList differences;
  for (const Pair& pair : pairs) {
    const QString& v2Value = v2[pair.slot];
    // A value is compared as ID3v1 would store it, so a long title cut to 30 characters does not
    // count as a difference; an empty value on either side is never a difference.
    if (pair.v1.isEmpty() || v2Value.isEmpty() || pair.v1 == AsID3v1Field(v2Value, pair.length)) continue;
    differences << QStringLiteral("%1 %2 against %3").arg(QLatin1String(pair.name), Quoted(pair.v1), Quoted(v2Value));
  }
  // "3/12" becomes "3", and toInt makes "03" and "3" equal.
  const QString track = v2[SlotTrackNo].section(u'/', 0, 0).trimmed();
  if (!v1.Track.isEmpty() && !track.isEmpty() && v1.Track.toInt() != track.toInt())
    differences << QStringLiteral("Track %1 against %2").arg(Quoted(v1.Track), Quoted(v2[SlotTrackNo]));
  if (!v1.Genre.isEmpty() && !v2[SlotGenre].isEmpty() && !SameGenre(v1.Genre, v2[SlotGenre]))
    differences << QStringLiteral("Genre %1 against %2").arg(Quoted(v1.Genre), Quoted(v2[SlotGenre]));
  return differences;
}

void CheckID3Family(const FileInfo& info, bool mp3, QList<TInteropFinding>& found) {
  if (info.ID3v1exist && info.ID3v2exist) {
    // Hands the raw ID3v1 record to the same parser that reads blocks from files.
    const QByteArray block(reinterpret_cast<const char*>(&info.ID3v1Data), sizeof info.ID3v1Data);
    if (const QStringList differences = ID3v1Differences(ParseID3v1(block), info.ID3Tag.FromV2); !differences.isEmpty())
      found << Finding(InteropCode::ID3v1Differs,
                       QStringLiteral("the ID3v1 block differs from the ID3v2 tag: ") + differences.join(QStringLiteral(", ")),
                       true);
  }
  if (info.Interop.LeadingID3v2Tags > 1)
    found << Finding(InteropCode::DuplicateTag,
                     QStringLiteral("%1 ID3v2 tags at the start; most players read only the first")
                         .arg(info.Interop.LeadingID3v2Tags),
                     true);
  // Pictures and binary items have no place in the ID3v2 tag that keeps them as they are.
  const bool textsOnly = !info.Interop.TrailingAPEPictures &&
                         std::all_of(info.StoredItems.cbegin(), info.StoredItems.cend(), [](const TStoredItem& item) { return item.Field; });
  if (mp3 && info.APEexist)
    found << Finding(InteropCode::ExtraTag, QStringLiteral("an APEv2 tag behind the audio, which MP3 players do not read"),
                     textsOnly);
}

void CheckFlac(const FileInfo& info, QList<TInteropFinding>& found) {
  if (info.Interop.CommentBlocks > 1)
    found << Finding(InteropCode::DuplicateTag,
                     QStringLiteral("%1 Vorbis comment blocks; most players read only the first")
                         .arg(info.Interop.CommentBlocks),
                     true);  // a save writes every comment into one block
  // Checks ID3v2Size rather than ID3v2exist, so only a tag with a measured size counts.
  if (info.ID3v2Size > 0)
    found << Finding(InteropCode::ExtraTag,
                     QStringLiteral("an ID3v2 tag in front of the FLAC stream, which FLAC players do not read"), true);
}

// The caller decides whether a save can fix the copies; both WAV and WMA pass true.
void CheckFieldCopies(const FileInfo& info, bool fixable, QList<TInteropFinding>& found) {
  for (const TFieldCopies& copies : info.Interop.FieldCopies) {
    QStringList values;
    // A value with no matching place gets no "(place)" suffix.
    for (qsizetype i = 0; i < copies.Values.size(); ++i)
      values << Quoted(copies.Values[i]) +
                    (i < copies.Places.size() ? QStringLiteral(" (%1)").arg(copies.Places[i]) : QString());
    found << Finding(InteropCode::DuplicateField,
                     QStringLiteral("%1 is stored twice with different values: %2")
                         .arg(copies.Field, values.join(QStringLiteral(" and "))),
                     fixable);
  }
}

// Merged by a save of the APE family's own tag; an MP3's or True Audio's trailing tag only follows
// its ID3v2 tag.
void CheckEarlierAPETags(const FileInfo& info, int format, QList<TInteropFinding>& found) {
  const QString& unreadable = info.Interop.EarlierAPETagError;
  // Only these formats save their APEv2 tag themselves, and only a readable earlier tag can be
  // merged.
  const bool family = format == MONKEY || format == WAVPACK || format == MPEGPLUS || format == AAC;
  found << Finding(InteropCode::DuplicateTag,
                   QStringLiteral("two APEv2 tags one behind the other; players read only the last") +
                       (unreadable.isEmpty() ? QString() : QStringLiteral("; the earlier one cannot be read (%1)").arg(unreadable)),
                   family && unreadable.isEmpty());
}

QString PixelText(const TPictureItem& picture) {
  return picture.Width > 0 && picture.Height > 0 ? QStringLiteral(", %1x%2 px").arg(picture.Width).arg(picture.Height)
                                                 : QString();
}

void CheckPictures(const FileInfo& info, QList<TInteropFinding>& found) {
  // typed starts true only when there are pictures, and it turns false as soon as one picture has
  // no type.
  bool typed = !info.Pictures.isEmpty(), front = false;
  for (qsizetype i = 0; i < info.Pictures.size(); ++i) {
    const TPictureItem& picture = info.Pictures[i];
    typed = typed && picture.Type >= 0;
    front = front || picture.Type == int(kFrontCoverPicture);
    // Size limits apply only to pictures that IsCoverPicture accepts; other pictures only feed the
    // type flags.
    if (!IsCoverPicture(info, i)) continue;
    // Any one limit is enough: a 900 KB image of 2400x1600 px is flagged because of its width.
    if (picture.Size > kLargeCoverBytes || picture.Width > kLargeCoverPixels || picture.Height > kLargeCoverPixels)
      found << Finding(InteropCode::LargeCover,
                       QStringLiteral("the cover has %1 bytes%2; car stereos and older players skip covers above "
                                      "1 MB or %3 px on a side")
                           .arg(picture.Size)
                           .arg(PixelText(picture))
                           .arg(kLargeCoverPixels),
                       false);
  }
  // Formats without picture types (MP4) show their first picture as the cover.
  if (typed && !front)
    found << Finding(InteropCode::NoFrontCover,
                     QStringLiteral("%1 picture(s), none of them the front cover").arg(info.Pictures.size()), false);
}
}  // namespace

// Findings come out in a fixed order: the format's own checks, then the earlier APEv2 tag,
// COVERART, and pictures.
QList<TInteropFinding> InteropFindings(const TAudioFile& engine) {
  const FileInfo& info = engine.Info;
  QList<TInteropFinding> found;
  switch (engine.AudioType) {
    case MPEG: CheckID3Family(info, true, found); break;
    case TTA: CheckID3Family(info, false, found); break;
    case FLAC: CheckFlac(info, found); break;
    case WAV:
    case WMA: CheckFieldCopies(info, true, found); break;
    default: break;
  }
  // Set by the readers of any format that can carry APEv2, so this check is not tied to the switch
  // above.
  if (info.Interop.EarlierAPETag) CheckEarlierAPETags(info, engine.AudioType, found);
  if (info.Interop.LegacyCovers > 0)
    found << Finding(InteropCode::LegacyCover,
                     QStringLiteral("the cover is stored as COVERART, which newer players skip; they read "
                                    "METADATA_BLOCK_PICTURE"),
                     true);
  // Runs for every format, including those the switch skips.
  CheckPictures(info, found);
  return found;
}
