// APEv2 tags at the end of Monkey's Audio, WavPack, Musepack and AAC files: the footer check,
// reading the items, building a new tag, and writing or cutting it without touching the audio;
// and the APEv2 tag that gain tools and ffmpeg leave behind MP3 and True Audio streams, read for
// what ID3v2 lacks and changed where a save changes what it holds.
#include "ApeTag.h"
#include "ApeFamily.h"
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "Id3TagSet.h"
#include "Interop.h"
#include "NonStandardItems.h"
#include "PictureBlock.h"
#include "SafeRewrite.h"
#include "SlotNames.h"
#include "StoredItems.h"
#include "TagBounds.h"
#include "UnitRoutines.h"

#include <QFileInfo>
#include <QtEndian>
#include <cstring>

namespace {
constexpr qint64 kFooterSize = 32;
constexpr quint32 kApeVersion = 2000;  // what a save writes
constexpr quint32 kApeVersion1 = 1000;

// Slot 1 to 28.
const char* const kKeys[] = {
    nullptr, "Title", "Artist", "Album", "Album Artist", "Label", "Genre", "Year", "Composer",
    "Lyricist", "Conductor", "Orchestra", "OriginalArtist", "Subtitle", "Disc", "Track", "BPM",
    "AlbumSort", "ArtistSort", "TitleSort", "AlbumArtistSort", "ComposerSort", "Compilation",
    "Comment", "Lyrics", "replaygain_track_gain", "replaygain_track_peak",
    "replaygain_album_gain", "replaygain_album_peak"};
static_assert(std::size(kKeys) == LastItemSlot + 1);

// Read only, when no key of the table matched.
constexpr std::pair<const char*, int> kFurtherKeys[] = {
    {"PUBLISHER", SlotAlbumLabel}, {"ENSEMBLE", SlotAlbumArtist}, {"Date", SlotReleased},
    {"DISCNUMBER", SlotDiscNo},    {"TRACKNUMBER", SlotTrackNo},  {"ALBUMARTIST", SlotAlbumArtist},
};

int SlotForKey(const QString& key) {
  static const TSlotNames slots(kKeys, kFurtherKeys);
  return slots.Find(key);
}

QString WrittenKey(int slot) { return QLatin1String(kKeys[slot]); }
const TItemNames kApeNames{SlotForKey, WrittenKey};

// "Cover Art (Back)": the picture types 0 to 20 as APEv2 keys name them.
const char* const kPictureKeys[] = {
    "Other", "Png Icon", "Icon", "Front", "Back", "Leaflet", "Media", "Lead Artist", "Artist", "Conductor", "Band",
    "Composer", "Lyricist", "Recording Location", "During Recording", "During Performance", "Video Capture", "Fish",
    "Illustration", "Band Logo", "Publisher Logo"};

int PictureTypeOfKey(const QString& key) {
  const QString kind = key.section(u'(', 1).section(u')', 0, 0).trimmed();
  for (int type = 0; type < int(std::size(kPictureKeys)); ++type)
    if (kind.compare(QLatin1String(kPictureKeys[type]), Qt::CaseInsensitive) == 0) return type;
  return 0;
}

// The item type in bits 1 and 2 of the flags; bit 0 only marks an item read-only.
enum ItemType { TextItem = 0, BinaryItem = 1, LocatorItem = 2 };

bool IsCoverKey(const QString& key) { return key.left(9).compare(QLatin1String("Cover Art"), Qt::CaseInsensitive) == 0; }

// How the non-standard list shows an item no field can show: "binary, read-only, 12 bytes", or
// the address an external-reference item holds.
QString OtherItemText(int type, quint32 flags, const QByteArray& head, qint64 length, const QLocale& locale) {
  if (type == LocatorItem) return QStringLiteral("external reference: ") + QString::fromUtf8(head);
  QStringList parts{type == BinaryItem ? QStringLiteral("binary") : QStringLiteral("item type %1").arg(type)};
  if (flags & 1) parts << QStringLiteral("read-only");
  parts << FormatWhole(locale, double(length)) + QStringLiteral(" bytes");
  return parts.join(QStringLiteral(", "));
}

// The APEv2 footer that ends at `end`; false when there is none.
bool ReadFooter(TFileSource& file, qint64 end, APEheader& footer) {
  static_assert(sizeof footer == kFooterSize);
  if (!file.PeekExactly(end - kFooterSize, reinterpret_cast<char*>(&footer), kFooterSize)) {
    std::memset(&footer, 0, sizeof footer);
    return false;
  }
  return std::memcmp(footer.ID, "APETAGEX", 8) == 0;
}

QByteArray MakeAPEHeader(bool footer, quint32 size, quint32 fields) {
  QByteArray bytes("APETAGEX");
  bytes.resize(kFooterSize, '\0');
  qToLittleEndian<quint32>(kApeVersion, bytes.data() + 8);
  qToLittleEndian<quint32>(size, bytes.data() + 12);
  qToLittleEndian<quint32>(fields, bytes.data() + 16);
  bytes[23] = char(footer ? 0x80 : 0xA0);
  return bytes;
}

// Whether an APEv2 header or footer starts at pos (read on the stack: every tagged file asks).
bool HasSignatureAt(TFileSource& file, qint64 pos) {
  char id[8];
  return file.PeekExactly(pos, id, sizeof id) && std::memcmp(id, "APETAGEX", sizeof id) == 0;
}

// An APEv2 header (the "is header" flag set) for a tag of this size at pos.
bool IsHeaderOfTag(TFileSource& file, qint64 pos, quint32 size) {
  char block[kFooterSize];
  return file.PeekExactly(pos, block, kFooterSize) && std::memcmp(block, "APETAGEX", 8) == 0 &&
         qFromLittleEndian<quint32>(block + 12) == size && (uchar(block[23]) & 0x20);
}

void AppendItem(QByteArray& out, const QByteArray& key, quint32 flags, const QByteArray& value) {
  AppendLittleEndian32(out, quint32(value.size()));
  AppendLittleEndian32(out, flags);
  out.append(key).append('\0').append(value);
}

QByteArray MakeAPETag(const TApeItems& items) {
  TagBounds::CheckCount(items.Count, TagBounds::kMaxItems, QStringLiteral("The new APEv2 tag"));
  TagBounds::CheckSize(items.Bytes.size() + kFooterSize, TagBounds::kMaxTagBytes, QStringLiteral("The new APEv2 tag"));
  const quint32 size = quint32(items.Bytes.size() + kFooterSize);
  return MakeAPEHeader(false, size, items.Count) + items.Bytes + MakeAPEHeader(true, size, items.Count);
}

// An item as the tag stores it: its key, its flags, where it begins and ends, and its value.
struct TApeItemRef {
  QString Key;
  quint32 Flags = 0;
  qint64 Pos = 0, ValuePos = 0, End = 0;
  quint32 Length = 0;
};

// Hands each of the `fields` items in [first, footerPos) to `take`, every length checked
// against that range; `fields` is lowered when the last item is missing.
template <typename Take>
void ForEachAPEItem(TFileSource& file, qint64 first, qint64 footerPos, int& fields, Take take) {
  TFileReader reader(file, first, footerPos, QStringLiteral("the tag"));
  for (int i = 0; i < fields; ++i) {
    if (reader.Remaining() == 0 && i == fields - 1) {  // one library counts an item more than it writes
      fields = i;
      break;
    }
    TApeItemRef item;
    item.Pos = reader.Pos();
    item.Length = reader.ReadU32LE("an item length");
    item.Flags = reader.ReadU32LE("item flags");
    char rest[256];  // on the stack: every item of every tag passes here
    const qint64 got = file.Peek(reader.Pos(), rest, std::min<qint64>(reader.Remaining(), sizeof rest));
    const char* zero = static_cast<const char*>(std::memchr(rest, '\0', size_t(std::max<qint64>(got, 0))));
    if (!zero) throw TEngineError(QStringLiteral("an item key has no end"));
    item.Key = TrimText(QString::fromLatin1(rest, zero - rest));
    reader.Skip(zero - rest + 1, "an item key");
    item.ValuePos = reader.Pos();
    reader.Skip(item.Length, "an item value");
    item.End = reader.Pos();
    take(item);
  }
}

// Where the tag whose footer ends at `end` begins; never before `lowest`.
qint64 TagStartOfFooter(TFileSource& file, const APEheader& footer, qint64 end, qint64 lowest) {
  // Only the header bit counts: writers set others (the "is header" bit among them) in footers,
  // where they mean nothing. A tag without header is allowed; APEv1 never has one.
  const bool hasHeader = footer.Flags.Flag4 & 0x80;
  const quint32 version = qFromLittleEndian<quint32>(quint32(footer.Version));
  if (version != kApeVersion && version != kApeVersion1)
    throw TEngineError(QStringLiteral("Only versions 1.0 and 2.0 are supported"));
  const qint64 size = qFromLittleEndian<quint32>(quint32(footer.Size));
  qint64 start = end - size - (hasHeader ? kFooterSize : 0);
  // A header in front of a footer that does not announce it belongs to the tag all the same:
  // a save replaces it and a removal takes it, instead of leaving it as the file's last bytes.
  if (!hasHeader && IsHeaderOfTag(file, start - kFooterSize, quint32(size))) start -= kFooterSize;
  // A footer that points into the stream header or before the file, or announces a header that
  // is not there, would make a save or a removal cut into the audio.
  if (size < kFooterSize || start < lowest || (hasHeader && !HasSignatureAt(file, start)))
    throw TEngineError(QStringLiteral("Invalid APE footer"));
  return start;
}

// The key of a laid-out item, as the reader takes it.
QString KeyOfItem(const QByteArray& item) {
  const qsizetype zero = item.indexOf('\0', 8);
  return TrimText(QString::fromLatin1(item.mid(8, zero < 0 ? -1 : zero - 8)));
}

void AddItem(TApeItems& items, const QByteArray& item) {
  items.Bytes.append(item);
  items.Keys << KeyOfItem(item);
  ++items.Count;
}

// Whether the new tag shows the field an item of this key would: the same key, or another key
// of the same field.
bool ShowsKey(const TApeItems& items, const QString& key) {
  const int slot = SlotForKey(key);
  return std::any_of(items.Keys.cbegin(), items.Keys.cend(), [&](const QString& shown) {
    return shown.compare(key, Qt::CaseInsensitive) == 0 || (slot >= 0 && SlotForKey(shown) == slot);
  });
}

QByteArray PictureItem(const QString& pictureFile) {
  const QByteArray data = ReadPictureFile(pictureFile, INT32_MAX / 2);
  const QString suffix = QFileInfo(pictureFile).suffix();
  const QByteArray name = QByteArrayLiteral("c:\\pretend") + (suffix.isEmpty() ? QByteArray() : '.' + suffix.toUtf8());
  QByteArray item;
  AppendItem(item, QByteArrayLiteral("Cover Art (front)"), 2, name + '\0' + data);
  return item;
}
}  // namespace

qint64 APEFooterTagSize(TFileSource& file, qint64 end) {
  APEheader footer;
  if (!ReadFooter(file, end, footer)) return 0;
  const qint64 size = qFromLittleEndian(quint32(footer.Size));
  return (footer.Flags.Flag4 & 0x80) ? size + kFooterSize : size;  // the top bit alone tells a header
}

void CheckCutLeavesNoTag(TFileSource& file, qint64 end) {
  if (HasSignatureAt(file, end - kFooterSize) || (end >= 128 && file.ReadAt(end - 128, 3) == "TAG"))
    throw TEngineError(QStringLiteral("The bytes in front of the tag would read as a tag of their own once it is "
                                      "removed; nothing removed"));
}

TApeTag::TApeTag(TAudioFile& engine) : F(engine), Info(engine.Info) {}

bool TApeTag::KeepsID3v2Only() const { return Info.ID3v2exist && !Info.APEexist; }

void TApeTag::CheckAPEFooter(TFileSource& file, qint64 streamHeaderEnd) {
  Ape = TApeTagLayout();  // the handler reads the file again before a save
  Ape.StreamHeaderEnd = streamHeaderEnd;
  if (Info.APEsize <= 0) return;
  LocateAPETag(file);
  try {
    ReadAPEItems(file);
  } catch (const TBoundError&) {
    throw;
  } catch (const TEngineError&) {
    throw TEngineError(QStringLiteral("Error reading tags"));
  }
  TakeID3v1BlockInFront(file);
}

void TApeTag::ReadTrailingAPETag(TFileSource& file) {
  Info.FileSize = file.Size();
  Info.ID3v1Size = F.AG->ID3V1Block().size();
  Info.APEsize = F.APEFooterSize(file);
  Ape.StreamHeaderEnd = F.AG->ID3V2GetSizeW();
  if (Info.APEsize <= 0) return;
  const qsizetype listed = Info.NsAll.size(), pictures = Info.Pictures.size();
  const TCoverRef id3Cover = Info.Cover;
  try {
    LocateAPETag(file);
    ReadAPEItems(file);
  } catch (const TEngineError&) {  // the ID3 tags are read all the same; a save leaves this tag as it is
    Info.NsAll.resize(listed);
    Info.Pictures.resize(pictures);
    Info.StoredItems.clear();
    Ape.Pictures.clear();
    Info.Tag.FieldData = {};
    Info.Cover = id3Cover;
  }
  if (id3Cover.Item >= 0) Info.Cover = id3Cover;  // the ID3v2 tag's cover comes first, as its fields do
  Info.Interop.TrailingAPEPictures = !Ape.Pictures.empty();
}

void TApeTag::LocateAPETag(TFileSource& file) {
  const qint64 end = Info.FileSize - Info.ID3v1Size;
  if (!ReadFooter(file, end, Ape.Footer)) throw TEngineError(QStringLiteral("Invalid APE footer"));
  const qint64 start = TagStartOfFooter(file, Ape.Footer, end, Ape.StreamHeaderEnd);
  Ape.Version1 = qFromLittleEndian<quint32>(quint32(Ape.Footer.Version)) == kApeVersion1;
  Info.APEsize = end - start;
  Ape.TagStartPos = start;
  const qint64 size = qFromLittleEndian<quint32>(quint32(Ape.Footer.Size));
  TagBounds::CheckSize(size, TagBounds::kMaxTagBytes, QStringLiteral("The APEv2 tag"));
  const quint32 fields = qFromLittleEndian<quint32>(quint32(Ape.Footer.Fields));
  TagBounds::CheckCount(fields, TagBounds::kMaxItems, QStringLiteral("The APEv2 tag"));
  Info.Tag.Fields = int(fields);
  FindEarlierAPETags(file);
}

void TApeTag::FindEarlierAPETags(TFileSource& file) {
  // A tagger that appended its tag behind another's: players read the last one only.
  constexpr size_t kMostTags = 16;  // a file of nothing but footers ends the search quickly
  for (qint64 end = Ape.TagStartPos;
       end - kFooterSize >= Ape.StreamHeaderEnd && HasSignatureAt(file, end - kFooterSize);) {
    Info.Interop.EarlierAPETag = true;
    try {
      if (Ape.EarlierTags.size() == kMostTags)
        throw TEngineError(QStringLiteral("more than %1 APEv2 tags in a row").arg(kMostTags));
      APEheader footer;
      const QByteArray bytes = file.ReadAt(end - kFooterSize, kFooterSize);
      if (bytes.size() != kFooterSize) throw TEngineError(QStringLiteral("its footer runs past the end of the file"));
      std::memcpy(&footer, bytes.constData(), sizeof footer);
      TApeTagRegion tag{.Start = TagStartOfFooter(file, footer, end, Ape.StreamHeaderEnd), .End = end,
                        .Size = qFromLittleEndian<quint32>(quint32(footer.Size))};
      TagBounds::CheckSize(tag.Size, TagBounds::kMaxTagBytes, QStringLiteral("The earlier APEv2 tag"));
      const quint32 fields = qFromLittleEndian<quint32>(quint32(footer.Fields));
      TagBounds::CheckCount(fields, TagBounds::kMaxItems, QStringLiteral("The earlier APEv2 tag"));
      tag.Fields = int(fields);
      ForEachAPEItem(file, end - tag.Size, end - kFooterSize, tag.Fields, [](const TApeItemRef&) {});
      Ape.EarlierTags.push_back(tag);
      end = tag.Start;
    } catch (const TEngineError& e) {
      Ape.EarlierTags.clear();
      Info.Interop.EarlierAPETagError = e.Message();
      return;
    }
  }
}

void TApeTag::TakeID3v1BlockInFront(TFileSource& file) {
  // mutagen appends an APEv2 tag behind an ID3v1 block. That block is the file's ID3v1 block all
  // the same: the audio ends in front of both, a removal cuts both off, and a save writes the
  // block back behind the new tag, where it belongs.
  const qint64 blockPos = Ape.TagStartPos - qint64(sizeof Info.ID3v1Data);
  if (Info.ID3v1Size > 0 || blockPos < Ape.StreamHeaderEnd) return;
  const QByteArray block = file.ReadAt(blockPos, sizeof Info.ID3v1Data);
  if (block.size() != qint64(sizeof Info.ID3v1Data) || !block.startsWith("TAG")) return;
  std::memcpy(&Info.ID3v1Data, block.constData(), sizeof Info.ID3v1Data);
  Info.ID3v1Size = block.size();
  Info.ID3v1exist = true;
  Ape.TagStartPos = blockPos;
}

void TApeTag::ReadAPEItems(TFileSource& file) {
  Ape.FirstPicture = Info.Pictures.size();
  const qint64 footerPos = Info.FileSize - Info.ID3v1Size - kFooterSize;
  const qint64 first = Info.FileSize - Info.ID3v1Size - qFromLittleEndian<quint32>(quint32(Ape.Footer.Size));
  qint64 texts = 0;
  ForEachAPEItem(file, first, footerPos, Info.Tag.Fields, [&](const TApeItemRef& item) {
    const QString& key = item.Key;
    const int type = Ape.Version1 ? int(TextItem) : int((item.Flags >> 1) & 3);  // APEv1 knows text alone
    if (type == TextItem) {
      const auto name = [&key] { return QStringLiteral("The APEv2 item \"%1\"").arg(key); };
      TagBounds::CheckSize(item.Length, TagBounds::kMaxTextBytes, name);
      TagBounds::CheckSize(texts += item.Length, TagBounds::kMaxTagTextBytes, QStringLiteral("The texts of the APEv2 tag"));
      // Several values are separated by zero bytes; each becomes a string of its own.
      const QByteArray bytes = file.ReadAt(item.ValuePos, item.Length);
      const qsizetype zeros = bytes.count('\0');
      TagBounds::CheckCount(zeros + 1, TagBounds::kMaxItems, name);
      const QString value = zeros == 0 ? QString::fromUtf8(bytes) : JoinValues(QString::fromUtf8(bytes).split(QChar(0)));
      Info.StoredItems.append({key, value, file.ReadAt(item.Pos, item.End - item.Pos)});
      if (SlotForKey(key) < 0) AddNonStandardItem(Info, key, value);
    } else if (type == BinaryItem && IsCoverKey(key)) {
      Ape.Pictures.push_back({0, item.Pos, item.End - item.Pos});  // in the order of Info.Pictures
      ReadAPEPicture(file, key, item.ValuePos, item.Length);
    } else {  // binary data, an external reference: kept with its flags, byte for byte
      const QByteArray head = file.ReadAt(item.ValuePos, std::min<qint64>(item.Length, 1024));
      const QString value = OtherItemText(type, item.Flags, head, item.Length, F.Locale);
      Info.StoredItems.append({key, value, file.ReadAt(item.Pos, item.End - item.Pos), false});
      AddNonStandardItem(Info, key, value);
    }
  });
  ShowStoredFields(Info, kApeNames);
}

void TApeTag::ReadAPEPicture(TFileSource& file, const QString& key, qint64 valuePos, qint64 length) {
  const QByteArray head = file.ReadAt(valuePos, std::min<qint64>(length, 1024));
  const qsizetype zero = head.indexOf('\0');
  QString description = zero < 0 ? QString() : TrimText(QString::fromUtf8(head.left(zero)));
  QString mime = MimeTypeFromExt(description), coverFile, imageType;
  // Some writers store the image alone, without the file name in front, or name it without an
  // extension: then the image's first bytes tell its kind.
  const bool named = CoverFileFromExt(description, F.TmpDir, coverFile, imageType);
  const QString nameless = named ? QString() : SniffedImageMime(head);
  if (nameless.isEmpty() && zero < 0) throw TEngineError(QStringLiteral("a picture name has no end"));
  const qint64 dataPos = nameless.isEmpty() ? valuePos + zero + 1 : valuePos;
  if (!nameless.isEmpty()) {
    description.clear();
    mime = nameless;
  } else if (QFileInfo(description).suffix().isEmpty()) {
    if (const QString behind = SniffedImageMime(head.mid(zero + 1)); !behind.isEmpty()) mime = behind;
  }
  const int type = PictureTypeOfKey(key);
  const qint64 dataLength = valuePos + length - dataPos;
  const qsizetype item = AddPicture(Info, WithPixelSize({key, type, mime, dataLength}, file, dataPos));
  // The front cover wins, else the last picture the program can show.
  if (!CoverFileFromMime(mime, F.TmpDir, coverFile, imageType) || !TakesCoverPlace(Info.Cover, quint32(type))) return;
  Info.Cover = TCoverRef{.Mime = mime, .DataPos = dataPos, .DataLength = dataLength, .Found = true, .PictureType = type,
                         .Description = description, .Item = item};
  Info.Tag.FieldData[SlotImageType] = imageType;
  Info.Tag.FieldData[SlotImageSize] = QString::number(dataLength);
}

void TApeTag::ExtractAPECover(const QString&) { F.ExtractCoverBytes(QStringLiteral("Error reading tags - ")); }

void TApeTag::SetID3TagTexts(const QString& fileName) {
  F.AG->ID3LoadTagsW(F.Source());  // the library holds the tag for a later save, as for MP3
  TID3TagSet id3(F);
  id3.ReadID3Tags();
  id3.ReadID3Cover();
  F.ID3v2exist = true;
  F.ID3v1exist = Info.ID3v1exist;
  F.TagSize = Info.ID3v2Size;
  F.TagType = QStringLiteral("ID3v") + F.AG->ID3V2GetVersionW();
  F.SetCommonTexts();
  for (int slot = 1; slot < TagSlotCount; ++slot) F.SlotField(slot) = Info.ID3Tag.FieldData[slot];
  F.SetNsTaglist();
}

void TApeTag::SetAPETagTexts(const QString& fileName) {
  if (KeepsID3v2Only()) return SetID3TagTexts(fileName);
  if (F.ReadCover) ExtractAPECover(fileName);
  F.TagSize = Info.APEsize;
  F.TagType = QStringLiteral("APEv2");
  F.SetCommonTexts();
  F.SetNsTaglist();
  F.SetTagFieldsFromSlots(Info.Tag.FieldData);
}

TApeItems TApeTag::BuildAPEItems(TFileSource& file, const TTagSlots& shown, const TTagSlots& wanted, bool preserve,
                                     const QString& newCover) {
  TApeItems items;
  RunStep(QStringLiteral("Build items - "), [&] {
    LayOutStoredItems(
        Info, kApeNames, shown, wanted, preserve,
        [&](const QByteArray& stored) { AddItem(items, stored); },
        [&](const QString& key, const QStringList& values) {
          if (values.isEmpty()) return;
          QByteArray item;
          AppendItem(item, key.toLatin1(), 0, values.join(QChar(0)).toUtf8());
          AddItem(items, item);
        });
  });
  RunStep(QStringLiteral("Build image - "), [&] {
    if (!newCover.isEmpty()) AddItem(items, PictureItem(newCover));
    for (size_t i = 0; i < Ape.Pictures.size(); ++i) {
      if (!F.KeepsPicture(Ape.FirstPicture + qsizetype(i))) continue;
      const TBlockRef& picture = Ape.Pictures[i];
      TFileReader reader(file, picture.Pos, picture.Pos + picture.Length, QStringLiteral("the tag"));
      AddItem(items, reader.Read(picture.Length, "a picture item"));
    }
  });
  return items;
}

QByteArray TApeTag::BuildAPETag(TFileSource& file, const TTagSlots& shown) {
  const TTagSlots& slots = Info.Tag.FieldData;
  TApeItems items = BuildAPEItems(file, shown, slots, F.PreserveTags, slots[SlotImageFn]);
  if (F.Mends(InteropCode::DuplicateTag) && Info.Interop.EarlierAPETag) MergeEarlierAPETags(file, items);
  Info.Tag.Fields = int(items.Count);
  QByteArray tag = MakeAPETag(items);
  if (Info.ID3v1Size > 0) tag.append(reinterpret_cast<const char*>(&Info.ID3v1Data), sizeof Info.ID3v1Data);
  return tag;
}

void TApeTag::MergeEarlierAPETags(TFileSource& file, TApeItems& items) {
  if (!Info.Interop.EarlierAPETagError.isEmpty())
    throw TEngineError(QStringLiteral("the APEv2 tag in front of the last one cannot be read (%1); it is left as it is")
                           .arg(Info.Interop.EarlierAPETagError));
  // Players read the last tag, and so does Tagwright: its items and values win; an earlier tag
  // adds only what no later one shows, byte for byte.
  for (TApeTagRegion& tag : Ape.EarlierTags) {
    ForEachAPEItem(file, tag.End - tag.Size, tag.End - kFooterSize, tag.Fields, [&](const TApeItemRef& item) {
      if (ShowsKey(items, item.Key)) return;
      TFileReader reader(file, item.Pos, item.End, QStringLiteral("the earlier tag"));
      AddItem(items, reader.Read(item.End - item.Pos, "an item"));
    });
  }
  if (!Ape.EarlierTags.empty()) Ape.TagStartPos = Ape.EarlierTags.back().Start;
}

std::optional<QByteArray> TApeTag::TrailingAPETagAfterSave(TFileSource& file, const TTagSlots& shown,
                                                              const TTagSlots& wanted) {
  if (!Info.APEexist) return std::nullopt;
  const TTagSlots& stored = Info.Tag.FieldData;  // the APEv2 tag's own fields
  TTagSlots apeWanted = stored;
  bool changes = false;
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot) {
    if (Info.ItemNames[slot].isEmpty() || SameField(wanted[slot], shown[slot])) continue;
    apeWanted[slot] = wanted[slot];
    changes = true;
  }
  for (size_t i = 0; i < Ape.Pictures.size(); ++i) changes |= !F.KeepsPicture(Ape.FirstPicture + qsizetype(i));
  if (!changes) return std::nullopt;
  // Every item no field shows stays, whatever "Preserve non-standard tags" says: those options
  // speak of the tag a save writes, and this one only follows it.
  const TApeItems items = BuildAPEItems(file, stored, apeWanted, true, QString());
  return items.Count == 0 ? QByteArray() : MakeAPETag(items);
}

bool TApeTag::SaveAPETags(const QString& fileName) {
  if (!F.AnalyzeFile(fileName)) return false;
  if (KeepsID3v2Only()) {
    F.AG->ID3LoadTagsW(F.Source());
    TID3TagSet id3(F);
    id3.ReadID3Tags();
    return id3.SaveShownID3Tags();
  }
  TTagSlots& slots = Info.Tag.FieldData;
  const TTagSlots shown = slots;
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) slots[slot] = TrimText(F.SlotField(slot));
  const bool keepPictures = F.ImageFn.isEmpty() && F.KeepImage;  // kept as stored, byte for byte
  slots[SlotImageFn] = keepPictures ? QString() : TrimText(F.ImageFn);
  slots[SlotImageType] = TrimText(F.ImageType);
  TFileSource& file = F.Source();
  const QByteArray tag = BuildAPETag(file, shown);
  RunStep(QStringLiteral("Rebuild file - "), [&] { RewriteAPETag(file, tag); });
  return true;
}

void TApeTag::RewriteAPETag(TFileSource& original, const QByteArray& tag) {
  const qint64 tagStart = Info.APEexist ? Ape.TagStartPos : Info.FileSize - Info.ID3v1Size;
  // A tag there would sit inside the stream header, where no reader looks for one.
  if (tagStart < Ape.StreamHeaderEnd)
    throw TEngineError(QStringLiteral("The file ends inside its stream header; nothing written"));
  if (tag.size() >= Info.FileSize - tagStart) {
    // One write from the tag start; the audio in front is never touched.
    F.Target().WriteAt(tagStart, tag, TInPlace::MayGrow);
    return;
  }
  TSafeRewrite out(F.Target());
  out.CopyRange(original, 0, tagStart);
  out.Write(tag);
  out.Finish();
  TAudioFile copy;
  copy.ReadCover = false;
  if (!copy.AnalyzeCopy(out, F.AudioTyp))
    throw TEngineError(QStringLiteral("the new file does not read back: ") + copy.ErrorMsg);
  TFileSource& written = out.Source();
  CompareRanges(original, 0, written, 0, tagStart, QStringLiteral("the audio of the new file"));
  out.Commit();
}

bool TApeTag::HashAPEPayload(const QString& fileName) {
  const qint64 end = Info.APEexist ? Ape.TagStartPos : Info.FileSize - Info.ID3v1Size;
  return F.HashRanges(fileName, {{Info.ID3v2Size, end - Info.ID3v2Size}});
}

void TApeTag::TruncateAtTag(qint64 position) {
  if (position == 0) return;
  F.Target().CutAt(position);
}

bool TApeTag::RemoveAPETag(const QString& fileName) {
  if (!F.AnalyzeFile(fileName)) return false;
  if (KeepsID3v2Only()) {
    F.AG->ID3LoadTagsW(F.Source());
    F.AG->RemoveAllTagsFromFileW(F.Target(), false);
  } else if (Ape.TagStartPos > 0) {
    CheckCutLeavesNoTag(F.Source(), Ape.TagStartPos);
    TruncateAtTag(Ape.TagStartPos);
  }
  return true;
}
