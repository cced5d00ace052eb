/*
 * Maps Vorbis comment fields to the shared tag slots and back, under a Flac and an Ogg naming that
 * differ only in the date, disc and track names. ParseVorbisComments turns a block's bytes into
 * the vendor string, the declared count and trimmed name/value pairs. StoreVorbisComments then
 * routes each pair through VorbisSlotForName into a slot, and keeps the unmatched ones, in order,
 * as non-standard fields. For writing, AppendVorbisEntry serialises one pair, and
 * BuildVorbisCommentBody frames the vendor, a count and those entries in the little-endian layout
 * the parser reads.
 */
#include "VorbisComment.h"

#include "FileReader.h"
#include "UnitRoutines.h"

#include <QHash>

namespace {
// Slot 1 to 28; the two formats differ only in slots 7, 14 and 15.
const char* const kFlacNames[] = {
    nullptr, "Title", "Artist", "Album", "Album Artist", "Label", "Genre", "Date", "Composer",
    "Lyricist", "Conductor", "Orchestra", "OriginalArtist", "Subtitle", "DISCNUMBER",
    "TRACKNUMBER", "BPM", "AlbumSort", "ArtistSort", "TitleSort", "AlbumArtistSort",
    "ComposerSort", "Compilation", "Comment", "Lyrics", "replaygain_track_gain",
    "replaygain_track_peak", "replaygain_album_gain", "replaygain_album_peak"};
// One name per slot from 0 to LastItemSlot, so indexing by any item slot stays in bounds; a slot
// added to TTagSlot without a name here stops the build.
static_assert(std::size(kFlacNames) == LastItemSlot + 1);

// Only reached with slots 1 to 28, which VorbisFieldName checks; slots 7, 14 and 15 get the Ogg
// names and every other slot shares the Flac name.
const char* OggName(int slot) {
  switch (slot) {
    case SlotReleased: return "Year";
    case SlotDiscNo: return "Disc";
    case SlotTrackNo: return "Track";
    default: return kFlacNames[slot];
  }
}

// An extra name accepted when reading, spelt per naming; it is never written, because
// VorbisFieldName only looks at the format's own table.
struct FurtherName {
  const char* flac;
  const char* ogg;
  int slot;
};
// Read only, tried in this order when no name of the format's own table matched.
constexpr FurtherName kFurtherNames[] = {
    {"Organization", "Organization", SlotAlbumLabel},
    {"ALBUMARTIST", "ALBUMARTIST", SlotAlbumArtist},
    {"Year", "Date", SlotReleased},
    {"Disc", "DISCNUMBER", SlotDiscNo},
    {"Track", "TRACKNUMBER", SlotTrackNo},
    {"Tempo", "Tempo", SlotBPM},
    {"Performer", "Performer", SlotConductor},
    {"Description", "Description", SlotComment},
};

}  // namespace

// Slot 0 (the vendor) and the picture and comment descriptions above 28 give an empty name, so
// they never become entries.
QString VorbisFieldName(int slot, TVorbisNaming naming) {
  if (slot < FirstItemSlot || slot > LastItemSlot) return {};
  return QLatin1String(naming == TVorbisNaming::Flac ? kFlacNames[slot] : OggName(slot));
}

// Case does not matter: the keys and the asked name are both lower-cased, so "title", "TITLE" and
// "Title" all give 1; an unknown name gives -1.
int VorbisSlotForName(const QString& name, TVorbisNaming naming) {
  // Built once per naming: every comment of every file is looked up here.
  static const auto build = [](TVorbisNaming n) {
    QHash<QString, int> slots;
    for (const FurtherName& further : kFurtherNames)
      slots.insert(QLatin1String(n == TVorbisNaming::Flac ? further.flac : further.ogg).toString().toLower(), further.slot);
    // QHash::insert replaces, so this order decides clashes: own names beat further names, and
    // where two own slots share a name the lower slot is inserted last and wins.
    for (int slot = LastItemSlot; slot >= FirstItemSlot; --slot)  // the own table wins, first slot first
      slots.insert(VorbisFieldName(slot, n).toLower(), slot);
    return slots;
  };
  // Function-local statics are built once, on first use, and C++ makes that initialisation
  // thread-safe.
  static const QHash<QString, int> flac = build(TVorbisNaming::Flac);
  static const QHash<QString, int> ogg = build(TVorbisNaming::Ogg);
  return (naming == TVorbisNaming::Flac ? flac : ogg).value(name.toLower(), -1);
}

// Layout: a 32-bit little-endian vendor length, the UTF-8 vendor, a 32-bit count, then that many
// length-prefixed "NAME=value" texts.
TVorbisComments ParseVorbisComments(const QByteArray& body) {
  TByteCursor cursor(body, QStringLiteral("the comment block"));
  TVorbisComments comments;
  const quint32 vendorLength = cursor.ReadU32LE("the vendor length");
  comments.Vendor = QString::fromUtf8(cursor.Read(vendorLength, "the vendor string"));
  comments.Count = cursor.ReadU32LE("the comment count");
  // Each entry needs at least its 4-byte length: a larger count cannot be real.
  if (comments.Count > cursor.Remaining() / 4)
    throw TEngineError(QStringLiteral("the comment count %1 is larger than the block holds")
                           .arg(comments.Count));
  for (quint32 i = 0; i < comments.Count; ++i) {
    const quint32 length = cursor.ReadU32LE("a comment length");
    const QString text = QString::fromUtf8(cursor.Read(length, "a comment"));
    // Split at the first '=', so values may hold '=': " TITLE= A=B " gives "TITLE" and "A=B"; text
    // without one is kept whole as a name with an empty value.
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
      comments.Entries.append({TrimText(text), QString()});
    else
      comments.Entries.append({TrimText(text.left(equals)), TrimText(text.mid(equals + 1))});
  }
  return comments;
}

// A matched name overwrites its slot, so with two ARTIST entries the later one stays. Fields keeps
// the declared count, clamped to INT_MAX.
void StoreVorbisComments(const TVorbisComments& comments, TVorbisNaming naming, Tags& tag,
                         NsTags& nsTags, QList<QPair<QString, QString>>& nsAll, bool& nsExist) {
  tag.FieldData[SlotVendor] = comments.Vendor;
  tag.Fields = int(std::min<quint32>(comments.Count, INT_MAX));
  for (const TVorbisEntry& entry : comments.Entries) {
    const int slot = VorbisSlotForName(entry.first, naming);
    if (slot >= 0) {
      tag.FieldData[slot] = entry.second;
      continue;
    }
    // Every unmatched entry lands in nsAll, whatever its number; only the first MaxNsTags
    // positions also fill nsTags.
    nsAll.append(entry);
    // Numbering is 1-based and counts on from what nsAll already held: the first unmatched entry
    // added to an empty list gets 1.
    const qsizetype number = nsAll.size();
    if (number <= MaxNsTags) {
      nsTags.FieldName[number] = entry.first;
      nsTags.FieldData[number] = entry.second;
      // nsExist is only ever set here, never cleared, so it stays false when every entry matched a
      // slot.
      nsExist = true;
    }
  }
}

// The prefix counts UTF-8 bytes, not characters: "Title=é" has 7 characters but is written with
// length 8.
void AppendVorbisEntry(QByteArray& out, const QString& name, const QString& value) {
  const QByteArray text = (name + u'=' + value).toUtf8();
  AppendLittleEndian32(out, quint32(text.size()));
  out.append(text);
}

// count is written as given, not counted from entries, so the caller must pass the number of
// entries it appended; the parser reads exactly that many. The 8 reserved bytes are the two 32-bit
// fields.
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
