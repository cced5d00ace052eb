// FLAC: carrying the items of an ID3v2 tag in front of the stream into the comment block.
#include "FlacID3v2.h"

#include "TagSlots.h"
#include "VorbisComment.h"

#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "FrameCodeName.h"
#include "ID3v2Tag.h"
#include "Id3Items.h"
#include "Id3v1.h"
#include "PictureBlock.h"
#include "TagBounds.h"
#include "UnitRoutines.h"

#include <QBuffer>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <optional>

namespace {
// The comment names other taggers give the frames no field of ours shows: Picard's and
// mutagen's, kid3's where those have none. "ID:qualifier" names one frame of an id told apart
// by its description, owner or role.
constexpr std::pair<const char*, const char*> kCommentNames[] = {
    {"TIT1", "GROUPING"},
    {"GRP1", "GROUPING"},
    {"TPE4", "REMIXER"},
    {"TENC", "ENCODEDBY"},
    {"TSSE", "ENCODERSETTINGS"},
    {"TSRC", "ISRC"},
    {"TCOP", "COPYRIGHT"},
    {"TMED", "MEDIA"},
    {"TKEY", "KEY"},
    {"TLAN", "LANGUAGE"},
    {"TMOO", "MOOD"},
    {"TSST", "DISCSUBTITLE"},
    {"TOAL", "ORIGINALALBUM"},
    {"TDOR", "ORIGINALDATE"},
    {"TORY", "ORIGINALDATE"},
    {"TDRL", "RELEASEDATE"},
    {"TLEN", "LENGTH"},
    {"TOLY", "AUTHOR"},
    {"MVNM", "MOVEMENTNAME"},
    {"MVIN", "MOVEMENT"},
    {"MVIN:total", "MOVEMENTTOTAL"},
    {"TDEN", "ENCODINGTIME"},
    {"TDTG", "TAGGING TIME"},
    {"TRSN", "RADIO STATION"},
    {"TRSO", "RADIO STATION OWNER"},
    {"TOFN", "ORIGINAL FILENAME"},
    {"TOWN", "FILE OWNER"},
    {"TDLY", "PLAYLIST DELAY"},
    {"TFLT", "FILE TYPE"},
    {"TMCL", "PERFORMER"},
    {"TIPL:DJ-mix", "DJMIXER"},
    {"TIPL:mix", "MIXER"},
    {"WOAR", "WEBSITE"},
    {"WCOP", "LICENSE"},
    {"WOAF", "WWWAUDIOFILE"},
    {"WOAS", "WWWAUDIOSOURCE"},
    {"WCOM", "COMMERCIAL URL"},
    {"WPAY", "PAYMENT URL"},
    {"WPUB", "PUBLISHER URL"},
    {"WORS", "INTERNET RADIO STATION"},
    {"WXXX", "URL"},
    {"UFID:http://musicbrainz.org", "MUSICBRAINZ_TRACKID"},
    {"TXXX:MusicBrainz Artist Id", "MUSICBRAINZ_ARTISTID"},
    {"TXXX:MusicBrainz Album Id", "MUSICBRAINZ_ALBUMID"},
    {"TXXX:MusicBrainz Album Artist Id", "MUSICBRAINZ_ALBUMARTISTID"},
    {"TXXX:MusicBrainz Release Group Id", "MUSICBRAINZ_RELEASEGROUPID"},
    {"TXXX:MusicBrainz Release Track Id", "MUSICBRAINZ_RELEASETRACKID"},
    {"TXXX:MusicBrainz Work Id", "MUSICBRAINZ_WORKID"},
    {"TXXX:MusicBrainz Disc Id", "MUSICBRAINZ_DISCID"},
    {"TXXX:MusicBrainz TRM Id", "MUSICBRAINZ_TRMID"},
    {"TXXX:MusicBrainz Album Status", "RELEASESTATUS"},
    {"TXXX:MusicBrainz Album Type", "RELEASETYPE"},
    {"TXXX:MusicBrainz Album Release Country", "RELEASECOUNTRY"},
    {"TXXX:MusicIP PUID", "MUSICIP_PUID"},
    {"TXXX:Acoustid Id", "ACOUSTID_ID"},
    {"TXXX:Acoustid Fingerprint", "ACOUSTID_FINGERPRINT"},
};

// A frame as the read shows it (Id3Items) in what a note names: at most this many characters.
constexpr int kNamedFrameLength = 60;
// Frames a note names one by one.
constexpr int kListedFrames = 20;

// The frames whose text fills a field: the slot frames and the ones the release date is built of.
bool IsFieldFrame(const QString& id) {
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    if (const quint32 code = ID3TextFrameOfSlot(slot); code != 0 && id == QLatin1String(FrameCodeName(code)))
      return true;
  for (const char* date : {"TYER", "TDAT", "TIME", "TDRC"})
    if (id == QLatin1String(date)) return true;
  return false;
}

// The comment name of a frame of id `id` told apart by `qualifier`; empty when it has none.
QString CommentName(const QString& id, const QString& qualifier) {
  static const QHash<QString, QString> names = [] {
    QHash<QString, QString> all;
    for (const auto& [key, name] : kCommentNames) all.insert(QString::fromLatin1(key).toLower(), QLatin1String(name));
    return all;
  }();
  if (qualifier.isEmpty()) return names.value(id.toLower());
  if (const QString named = names.value((id + u':' + qualifier).toLower()); !named.isEmpty()) return named;
  // A user text or address is named by its description; a role in the credits by itself.
  if (id == QLatin1String("TXXX") || id == QLatin1String("WXXX")) return qualifier;
  if (id == QLatin1String("TIPL")) return qualifier.toUpper();
  return {};
}

// A comment name holds printable ASCII but "=".
bool ValidCommentName(const QString& name) {
  return !name.isEmpty() &&
         std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7D && c != u'='; });
}

QStringList FrameValues(const QString& text) {
  QStringList values;
  for (const QString& value : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    if (const QString trimmed = TrimText(value); !trimmed.isEmpty()) values << trimmed;
  return values;
}

QList<TVorbisEntry> Named(const QString& name, const QStringList& values) {
  QList<TVorbisEntry> entries;
  for (const QString& value : values) entries.append({name, value});
  return entries;
}

// TIPL, IPLS and TMCL alternate a role and a name; a musician is a performer "Name (instrument)".
QList<TVorbisEntry> CreditComments(const TID3v2Tag& tag, int index, const QString& id) {
  const QStringList parts = tag.GetUnicodeText(index).split(QStringLiteral("\r\n"));
  QList<TVorbisEntry> entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString role = TrimText(parts[i]), person = TrimText(parts[i + 1]);
    if (person.isEmpty()) continue;
    if (id == QLatin1String("TMCL"))
      entries.append({CommentName(id, {}), role.isEmpty() ? person : person + QStringLiteral(" (") + role + u')'});
    else
      entries.append({CommentName(QStringLiteral("TIPL"), role), person});
  }
  return entries;
}

// The frame as comments (a name other taggers do not read is empty); nothing for a frame
// without a text form.
std::optional<QList<TVorbisEntry>> FrameComments(const TID3v2Tag& tag, int index, const QString& id) {
  QString description;
  if (id == QLatin1String("TXXX")) {
    const QString text = tag.GetUnicodeUserDefinedTextInformation(index, description);
    return Named(CommentName(id, description), FrameValues(text));
  }
  if (id == QLatin1String("TIPL") || id == QLatin1String("IPLS") || id == QLatin1String("TMCL"))
    return CreditComments(tag, index, id);
  if (id == QLatin1String("MVIN")) {
    // "2/4" is the movement and the count of them, apart as Picard writes them.
    const QString text = TrimText(tag.GetUnicodeText(index));
    return Named(CommentName(id, {}), FrameValues(text.section(u'/', 0, 0))) +
           Named(CommentName(id, QStringLiteral("total")), FrameValues(text.section(u'/', 1)));
  }
  if (id.startsWith(u'T') || id == QLatin1String("MVNM") || id == QLatin1String("GRP1"))
    return Named(CommentName(id, {}), FrameValues(tag.GetUnicodeText(index)));
  if (id.startsWith(u'W')) {
    const QString address = TrimText(tag.GetUnicodeURL(index, description));
    return Named(CommentName(id, description), address.isEmpty() ? QStringList() : QStringList{address});
  }
  if (id == QLatin1String("UFID")) {
    QByteArray data;
    const QString name = CommentName(id, tag.GetOwnerAndData(index, data));
    if (name.isEmpty()) return std::nullopt;  // another owner's identifier is bytes only it reads
    return Named(name, FrameValues(QString::fromLatin1(data)));
  }
  return std::nullopt;
}

// The tag's items in the comment block's terms.
struct TID3v2Items {
  TTagSlots Fields;
  QList<TVorbisEntry> Items;  // comments besides the fields
  QList<QByteArray> Pictures;
  QStringList Lost;  // the frames no comment can hold, as the editor lists them
};

QString TextOfSlot(const TID3v2Tag& tag, int slot) {
  const quint32 code = ID3TextFrameOfSlot(slot);
  if (code == 0) return {};
  QStringList values = tag.GetUnicodeText(QString::fromLatin1(FrameCodeName(code))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  if (slot == SlotGenre) values = GenresForDisplay(values);
  return JoinValues(values);
}

QString ReleaseDate(const TID3v2Tag& tag) {
  const QString date = BuildReleaseDate(tag.GetUnicodeText(QStringLiteral("TYER")), tag.GetUnicodeText(QStringLiteral("TDAT")),
                                        tag.GetUnicodeText(QStringLiteral("TIME")));
  if (!date.isEmpty()) return date;
  const QString recorded = tag.GetUnicodeText(QStringLiteral("TDRC"));
  return recorded.isEmpty() ? tag.GetUnicodeText(QStringLiteral("TDRL")) : recorded;
}

QString NamedFrame(const TID3v2Tag& tag, int index) {
  const TNsItem item = ID3FrameItem(tag, index, QLocale::c());
  const QString value = item.Value.size() > kNamedFrameLength ? item.Value.left(kNamedFrameLength) + QStringLiteral("...") : item.Value;
  return value.isEmpty() ? item.Name : item.Name + QStringLiteral(" (") + value + u')';
}

// The first comment or lyrics fills the field; another with a text of its own is one more value.
void TakeText(int slot, const QString& value, TID3v2Items& carried) {
  if (value.isEmpty()) return;
  if (carried.Fields[slot].isEmpty())
    carried.Fields[slot] = value;
  else if (carried.Fields[slot] != value)
    carried.Items.append({VorbisFieldName(slot), value});
}

void TakeComments(const TID3v2Tag& tag, int index, const QString& id, TID3v2Items& carried) {
  const std::optional<QList<TVorbisEntry>> entries = FrameComments(tag, index, id);
  const bool named = entries && std::all_of(entries->cbegin(), entries->cend(),
                                            [](const TVorbisEntry& entry) { return ValidCommentName(entry.first); });
  if (named)
    carried.Items.append(*entries);
  else
    carried.Lost << NamedFrame(tag, index);
}

// A user text named as a field (replaygain_track_gain, ALBUMARTIST) fills that field.
bool TakeUserTextField(const TID3v2Tag& tag, int index, TID3v2Items& carried) {
  QString description;
  const QString value = JoinValues(FrameValues(tag.GetUnicodeUserDefinedTextInformation(index, description)));
  const int slot = VorbisSlotForName(description);
  if (slot < FirstItemSlot || slot > LastItemSlot) return false;
  if (carried.Fields[slot].isEmpty()) carried.Fields[slot] = value;
  return true;
}

// ReplayGain as mutagen and Quod Libet store it: a relative volume named "track" or "album"
// gives the gain and peak fields, written as metaflac writes them.
bool TakeRelativeVolume(const TID3v2Tag& tag, int index, TID3v2Items& carried) {
  QString identification;
  double gain = 0, peak = -1;
  if (!tag.GetRelativeVolume(index, identification, gain, peak)) return false;
  const bool track = identification.compare(QLatin1String("track"), Qt::CaseInsensitive) == 0;
  if (!track && identification.compare(QLatin1String("album"), Qt::CaseInsensitive) != 0) return false;
  QString& gainField = carried.Fields[track ? SlotTrackGain : SlotAlbumGain];
  QString& peakField = carried.Fields[track ? SlotTrackPeak : SlotAlbumPeak];
  if (gainField.isEmpty()) gainField = QString::asprintf("%+.2f dB", gain);
  if (peakField.isEmpty() && peak >= 0) peakField = QString::asprintf("%.8f", peak);
  return true;
}

void TakeFrame(const TID3v2Tag& tag, int index, TID3v2Items& carried) {
  const TID3v2Frame& frame = tag.Frames[size_t(index)];
  const QString id = FrameIDToString(frame.ID).remove(QChar(0));
  QString description, mime;
  QByteArray language, data;
  int type = 0;
  if (!frame.Decoded) {
    carried.Lost << NamedFrame(tag, index);
    return;
  }
  if (IsFieldFrame(id)) return;  // read into the fields before
  if (id == QLatin1String("COMM")) {
    const QString value = TrimText(tag.GetUnicodeComment(index, language, description));
    // iTunes' technical comments (gapless playback, loudness of the MP3) are no user's comment.
    if (description.startsWith(QLatin1String("iTun")))
      carried.Lost << NamedFrame(tag, index);
    else
      TakeText(SlotComment, value, carried);
  } else if (id == QLatin1String("USLT")) {
    TakeText(SlotLyrics, TrimText(tag.GetUnicodeLyrics(index, language, description)), carried);
  } else if (id == QLatin1String("APIC")) {
    if (tag.GetUnicodeCoverPictureStream(index, data, mime, description, type) && !data.isEmpty())
      carried.Pictures.append(PictureStructure(quint32(type), mime.toUtf8(), description, data));
  } else if (id == QLatin1String("RVA2")) {
    if (!TakeRelativeVolume(tag, index, carried)) carried.Lost << NamedFrame(tag, index);
  } else if (id != QLatin1String("TXXX") || !TakeUserTextField(tag, index, carried)) {
    TakeComments(tag, index, id, carried);
  }
}

TID3v2Items ReadID3v2Items(TFileSource& file, qint64 size) {
  TagBounds::CheckSize(size, TagBounds::kMaxTagBytes, QStringLiteral("The ID3v2 tag"));
  QByteArray bytes = file.ReadAt(0, size);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TID3v2Tag tag;
  if (const int result = tag.LoadFromStream(buffer); result != ID3V2LIBRARY_SUCCESS || tag.FramesCut)
    throw TEngineError(QStringLiteral("the ID3v2 tag in front of the FLAC stream cannot be read (%1); it is left as it is")
                           .arg(tag.FramesCut ? QStringLiteral("too many frames") : ID3v2ErrorText(result)));
  TID3v2Items carried;
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot) carried.Fields[slot] = TextOfSlot(tag, slot);
  carried.Fields[SlotReleased] = ReleaseDate(tag);
  for (int i = 0; i < tag.FrameCount(); ++i) TakeFrame(tag, i, carried);
  return carried;
}

// The first frames by name and how many more: a note stays one line.
QString ListedFrames(const QStringList& frames) {
  QString listed = frames.mid(0, kListedFrames).join(QStringLiteral("; "));
  if (frames.size() > kListedFrames) listed += QStringLiteral("; and %1 more").arg(frames.size() - kListedFrames);
  return listed;
}

QByteArray Entry(const QString& name, const QString& value) { return (name + u'=' + value).toUtf8(); }
}  // namespace

// The fix goes on when some frames have no form a comment holds (a ripper's private data, a
// rating, an object, another owner's identifier): the user asked for the tag to go, and FLAC
// players never read them. The note names each, so nothing leaves unsaid.
TFlacCarriedItems CarryFlacID3v2Items(TAudioFile& engine, TFileSource& file) {
  const TID3v2Items tag = ReadID3v2Items(file, engine.Info.ID3v2Size);
  const FileInfo& info = engine.Info;
  // The comment block's own value stays: it is what FLAC players show. Sets, since a tag may
  // hold many thousand frames.
  QSet<QString> stored, further;
  for (const TStoredItem& item : info.StoredItems) stored.insert(item.Name.toLower());
  for (const TVorbisEntry& item : tag.Items) further.insert(item.first.toLower());
  const auto held = [&](const QString& name) {
    const int slot = VorbisSlotForName(name);
    return (slot >= FirstItemSlot && slot <= LastItemSlot && !info.Tag.FieldData[slot].isEmpty()) ||
           stored.contains(name.toLower());
  };
  TFlacCarriedItems carried;
  QSet<QByteArray> carriedEntries;
  const auto carry = [&](const QString& name, const QString& value) {
    const QByteArray entry = Entry(name, value);
    if (!carriedEntries.contains(entry)) carried.Entries << entry;
    carriedEntries.insert(entry);
  };
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot) {
    if (tag.Fields[slot].isEmpty() || !info.Tag.FieldData[slot].isEmpty()) continue;
    // A save writes the fields up to the lyrics; the gains, and a comment the tag holds more of
    // (this one first), only as comments of their own.
    const QString name = VorbisFieldName(slot);
    const bool asComments = slot > SlotLyrics || further.contains(name.toLower());
    if (!asComments && engine.SlotField(slot).trimmed().isEmpty())
      engine.SlotField(slot) = tag.Fields[slot];
    else if (asComments && !held(name))
      for (const QString& value : FieldValues(slot, tag.Fields[slot])) carry(name, value);
  }
  for (const auto& [name, value] : tag.Items)
    if (!held(name)) carry(name, value);
  if (info.Pictures.isEmpty())
    carried.Pictures = tag.Pictures;
  else if (!tag.Pictures.isEmpty())
    engine.AddNote(QStringLiteral("%1 picture(s) of the ID3v2 tag in front of the FLAC stream went with it: the stream "
                                  "keeps its own pictures")
                       .arg(tag.Pictures.size()));
  if (!tag.Lost.isEmpty())
    engine.AddNote(QStringLiteral("The ID3v2 tag in front of the FLAC stream went with frames no FLAC comment can hold: ") +
                   ListedFrames(tag.Lost));
  return carried;
}
