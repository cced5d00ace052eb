/*
 * Reads and writes the Vorbis comment body: a vendor string, an entry count and length-prefixed
 * NAME=value entries, with every length little-endian. ParseVorbisComments splits the body into
 * raw entries, StoreVorbisEntry records each entry in FileInfo, and ShowVorbisFields fills the
 * fields. On save, BuildVorbisEntries lays the entries out again, and BuildVorbisCommentBody then
 * puts the vendor and count in front of them.
 */
#include "VorbisComment.h"

#include "FileReader.h"
#include "NonStandardItems.h"
#include "SlotNames.h"
#include "StoredItems.h"
#include "TagBounds.h"
#include "UnitRoutines.h"

namespace {
// Slot 1 to 28.
const char* const kNames[] = {
    nullptr, "Title", "Artist", "Album", "Album Artist", "Label", "Genre", "Date", "Composer",
    "Lyricist", "Conductor", "Orchestra", "OriginalArtist", "Subtitle", "DISCNUMBER",
    "TRACKNUMBER", "BPM", "AlbumSort", "ArtistSort", "TitleSort", "AlbumArtistSort",
    "ComposerSort", "Compilation", "Comment", "Lyrics", "replaygain_track_gain",
    "replaygain_track_peak", "replaygain_album_gain", "replaygain_album_peak"};
// The table is indexed by slot, so it must hold exactly one entry for each slot up to
// LastItemSlot.
static_assert(std::size(kNames) == LastItemSlot + 1);

// Read only, tried in this order when no name of the table above matched: other programs'
// names and the older Ogg Vorbis spellings.
constexpr std::pair<const char*, int> kFurtherNames[] = {
    {"Organization", SlotAlbumLabel}, {"ALBUMARTIST", SlotAlbumArtist}, {"Year", SlotReleased},
    {"Disc", SlotDiscNo},             {"Track", SlotTrackNo},           {"Tempo", SlotBPM},
    {"Performer", SlotConductor},     {"Description", SlotComment},   {"Publisher", SlotAlbumLabel},
    {"UNSYNCEDLYRICS", SlotLyrics},
};

// Items that hold a number's total apart from the number (TRACKNUMBER=3, TRACKTOTAL=12).
constexpr std::pair<const char*, int> kTotalNames[] = {
    {"TRACKTOTAL", SlotTrackNo}, {"TOTALTRACKS", SlotTrackNo}, {"DISCTOTAL", SlotDiscNo}, {"TOTALDISCS", SlotDiscNo},
};
}  // namespace

QString VorbisFieldName(int slot) {
  if (slot < FirstItemSlot || slot > LastItemSlot) return {};
  return QLatin1String(kNames[slot]);
}

int VorbisSlotForName(const QString& name) {
  // Built on the first call; table names go in before kFurtherNames, so a spelling found in both
  // keeps its table slot.
  static const TSlotNames slots(kNames, kFurtherNames);
  return slots.Find(name);
}

TVorbisComments ParseVorbisComments(const QByteArray& body, const QString& region, QString* damage) {
  TByteCursor cursor(body, region);
  TVorbisComments comments;
  try {
    const quint32 vendorLength = cursor.ReadU32LE("the vendor length");
    comments.Vendor = QString::fromUtf8(cursor.Read(vendorLength, "the vendor string"));
    comments.Count = cursor.ReadU32LE("the comment count");
    // Each entry needs at least its 4-byte length: a larger count cannot be real.
    if (comments.Count > cursor.Remaining() / 4) {
      const QString why = QStringLiteral("the comment count %1 is larger than %2 holds").arg(comments.Count).arg(region);
      if (!damage) throw TEngineError(why);
      *damage = why;  // the entries that fit are still read
    }
    // A count past the body reads what is there, which the bound limits as it goes.
    if (comments.Count <= cursor.Remaining() / 4) TagBounds::CheckCount(comments.Count, TagBounds::kMaxItems, region);
    for (quint32 i = 0; i < comments.Count; ++i) {
      // Only a count past the body gets this far; i + 1 then exceeds kMaxItems, so the bound is
      // applied as soon as the entries read pass it.
      if (i == TagBounds::kMaxItems) TagBounds::CheckCount(i + 1, TagBounds::kMaxItems, region);
      comments.Entries.append(cursor.Read(cursor.ReadU32LE("a comment length"), "a comment"));
    }
  } catch (const TBoundError&) {
    // A bound error passes through even when damage is given.
    throw;
  } catch (const TEngineError& e) {
    if (!damage) throw;
    if (damage->isEmpty()) *damage = e.Message();
    // With damage, the entries read so far stand and the count is cut to match them; the first
    // damage message is kept.
    comments.Count = quint32(comments.Entries.size());
  }
  // End is the offset just past the last byte read, whether the parse finished or stopped early.
  comments.End = cursor.Pos();
  return comments;
}

TVorbisEntry SplitVorbisEntry(const QByteArray& entry) {
  const QString text = QString::fromUtf8(entry);
  const qsizetype equals = text.indexOf(u'=');
  // An entry without '=' gives the whole text as the name and an empty value; a value may itself
  // hold '='.
  if (equals < 0) return {TrimText(text), QString()};
  return {TrimText(text.left(equals)), TrimText(text.mid(equals + 1))};
}

namespace {
int VorbisTotalFor(const QString& name) {
  static const TSlotNames totals(kTotalNames);
  return totals.Find(name);
}

const TItemNames kVorbisNames{VorbisSlotForName, VorbisFieldName, VorbisTotalFor};
}  // namespace

void StoreVorbisEntry(const QByteArray& stored, FileInfo& info) {
  TagBounds::CheckSize(stored.size(), TagBounds::kMaxTextBytes, QStringLiteral("A comment"));
  const auto [name, value] = SplitVorbisEntry(stored);
  info.StoredItems.append({name, value, stored});
  // Only names that serve no field and hold no total are listed as non-standard.
  if (VorbisSlotForName(name) < 0 && VorbisTotalFor(name) < 0) AddNonStandardItem(info, name, value);
}

void ShowVorbisFields(FileInfo& info) { ShowStoredFields(info, kVorbisNames); }

QByteArray BuildVorbisEntries(const FileInfo& info, const TTagSlots& shown, const TTagSlots& wanted, bool preserve,
                              quint32& count, const std::function<QList<QByteArray>(qsizetype)>& placed) {
  QByteArray entries;
  count = 0;
  const auto keep = [&](const QByteArray& stored) {
    // A kept item goes back with exactly the bytes it was read with.
    AppendLittleEndian32(entries, quint32(stored.size()));
    entries.append(stored);
    ++count;
  };
  LayOutStoredItems(
      info, kVorbisNames, shown, wanted, preserve, keep,
      [&](const QString& name, const QStringList& values) {
        // One entry per value; an empty list writes nothing, which removes the item.
        for (const QString& value : values) {
          AppendVorbisEntry(entries, name, value);
          ++count;
        }
      },
      [&](qsizetype index) {
        // placed(index) gives entries kept outside the list, to be put before stored item index,
        // or after the last item when index equals the item count.
        if (placed)
          for (const QByteArray& entry : placed(index)) keep(entry);
      });
  // count comes back through the reference because BuildVorbisCommentBody writes it in front of
  // these entries.
  TagBounds::CheckCount(count, TagBounds::kMaxItems, QStringLiteral("The new comment list"));
  return entries;
}

void AppendVorbisEntry(QByteArray& out, const QString& name, const QString& value) {
  const QByteArray text = (name + u'=' + value).toUtf8();
  AppendLittleEndian32(out, quint32(text.size()));
  out.append(text);
}

QByteArray BuildVorbisCommentBody(const QString& vendor, quint32 count, const QByteArray& entries) {
  const QByteArray vendorBytes = vendor.toUtf8();
  QByteArray body;
  body.reserve(8 + vendorBytes.size() + entries.size());
  AppendLittleEndian32(body, quint32(vendorBytes.size()));
  body.append(vendorBytes);
  AppendLittleEndian32(body, count);
  body.append(entries);
  return body;
}
