// The library's MP4 family on TagLib: analysis, items, pictures and the checked save.
#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "AudioGenie3TagLib.h"
#include "FrameCodeName.h"
#include "TagSlots.h"
#include "EngineError.h"
#include "FileReader.h"
#include "Mp4Atoms.h"
#include "Mp4ItemOrder.h"
#include "Mp4Movie.h"
#include "SafeRewrite.h"
#include "TagBounds.h"
#include "UnitRoutines.h"

#include <QFile>
#include <taglib/mp4file.h>

namespace {
const TagLib::String kCovers("covr");
const TagLib::String kFreeform("----:com.apple.iTunes:");

// The item key of an atom name; " dsk" is the program's own name for the standard disk atom.
TagLib::String AtomKey(quint32 atom) {
  if (atom == FrameCode(" dsk")) atom = FrameCode("disk");
  return TagLib::String(FrameCodeName(atom).constData(), TagLib::String::Latin1);
}


QString ItemText(const TagLib::String& key, const TagLib::MP4::Item& item) {
  if (key == "trkn" || key == "disk") return Mp4PairText(item.toIntPair().first, item.toIntPair().second);
  if (key == "tmpo") return Mp4NumberText(item.toInt());
  if (key == "cpil") return item.toBool() ? QStringLiteral("1") : QString();
  return FromTagLib(item.toStringList().toString(ToTagLib(kValueSeparator)));
}

TagLib::MP4::Item TextItem(const TagLib::String& key, const QString& text) {
  if (key == "trkn" || key == "disk")
    return TagLib::MP4::Item(text.section(u'/', 0, 0).trimmed().toInt(), text.section(u'/', 1, 1).trimmed().toInt());
  if (key == "tmpo") return TagLib::MP4::Item(text.trimmed().toInt());
  if (key == "cpil") return TagLib::MP4::Item(text.trimmed() != QLatin1String("0"));
  TagLib::StringList values;
  for (const QString& value : SplitValues(text)) values.append(ToTagLib(value));
  return TagLib::MP4::Item(values);
}

// What the items can take in the file, at most: UTF-8 texts, data, atom headers.
qint64 RenderedSize(const TagLib::MP4::ItemMap& items) {
  qint64 bytes = 0;
  for (const auto& [key, item] : items) {
    bytes += 64 + qint64(key.size()) * 4;
    for (const TagLib::String& text : item.toStringList()) bytes += 32 + qint64(text.size()) * 4;
    for (const TagLib::ByteVector& data : item.toByteVectorList()) bytes += 32 + qint64(data.size());
    for (const TagLib::MP4::CoverArt& cover : item.toCoverArtList()) bytes += 32 + qint64(cover.data().size());
  }
  return bytes;
}

// Refuses items the reader would refuse once written: more of them, or more bytes of data than
// the bounds (CheckMp4TagBounds); the rendered tag is checked again in the copy.
void CheckItemBounds(const TagLib::MP4::ItemMap& items) {
  if (qint64(items.size()) > kMaxMp4Items)
    throw TEngineError(QStringLiteral("The new MP4 tag holds more than %1 items, more than Tagwright reads and writes")
                           .arg(kMaxMp4Items));
  qint64 bytes = 0;  // what the data takes at least
  for (const auto& [key, item] : items) {
    for (const TagLib::String& text : item.toStringList()) bytes += text.data(TagLib::String::UTF8).size();
    for (const TagLib::ByteVector& data : item.toByteVectorList()) bytes += data.size();
    for (const TagLib::MP4::CoverArt& cover : item.toCoverArtList()) bytes += cover.data().size();
  }
  TagBounds::CheckSize(bytes, kMaxMp4TagBytes, QStringLiteral("The new MP4 tag"));
}

// The items TagLib read, which every change and save works on: a file read for showing only has none.
TagLib::MP4::ItemMap& LibraryItems(TTagLibState& state) {
  if (state.Mp4Shown) throw TEngineError(QStringLiteral("The MP4 file was read for showing only"));
  return state.Mp4Items;
}
const TagLib::MP4::ItemMap& LibraryItems(const TTagLibState& state) { return LibraryItems(const_cast<TTagLibState&>(state)); }

TagLib::MP4::CoverArtList Covers(const TTagLibState& state) {
  const TagLib::MP4::ItemMap& items = LibraryItems(state);
  return items.contains(kCovers) ? items[kCovers].toCoverArtList() : TagLib::MP4::CoverArtList();
}

int Format(const TagLib::MP4::CoverArt& cover) { return int(cover.format()); }
int Format(const TMp4Cover& cover) { return cover.Format; }
qint64 DataSize(const TagLib::MP4::CoverArt& cover) { return cover.data().size(); }
qint64 DataSize(const TMp4Cover& cover) { return cover.Size; }
qint64 DataPos(const TagLib::MP4::CoverArt&) { return -1; }  // held in memory
qint64 DataPos(const TMp4Cover& cover) { return cover.Pos; }
}  // namespace

int TAudioGenie3::AnalyzeMp4(TFileSource& source, const QString& fileName) {
  TMp4AudioEntry entry;
  qint64 mediaBytes = 0;
  CheckMp4TagBounds(source);
  entry = ReadMp4AudioEntry(source);
  for (const auto& [pos, length] : Mp4MediaRanges(source)) mediaBytes += length;
  auto stream = std::make_shared<TTagLibSource>(source, fileName);
  auto file = std::make_shared<TagLib::MP4::File>(stream.get(), true, TagLib::AudioProperties::Average);
  if (!file->isValid() || !file->audioProperties()) return UNKNOWN;
  const TagLib::MP4::Properties* properties = file->audioProperties();
  TakeTagLibProperties(source.Size(), *properties);
  TakeMp4Entry(entry, mediaBytes, properties->codec() == TagLib::MP4::Properties::ALAC,
               properties->codec() == TagLib::MP4::Properties::AAC);
  ReadKeyedList(source);
  if (file->tag() && !MP4IsKeyedW()) FTagLib->Mp4Items = file->tag()->itemMap();
  FTagLib->Parsed = {std::move(stream), std::move(file)};
  return MP4M4A;
}

void TAudioGenie3::TakeMp4Entry(const TMp4AudioEntry& entry, qint64 mediaBytes, bool alac, bool aac) {
  FStream.ChannelMode = ChannelCountName(FStream.Channels);
  // TagLib knows AAC and ALAC only; the sample entry tells the rest.
  if (FStream.SampleRate == 0 || FStream.Channels == 0) {
    FStream.SampleRate = entry.SampleRate;
    FStream.Channels = entry.Channels;
    FStream.ChannelMode = ChannelCountName(entry.Channels);
  }
  if (entry.OutputSampleRate > 0) FStream.SampleRate = entry.OutputSampleRate;  // HE-AAC: not the core's
  if (FStream.BitRate == 0 && FStream.Duration > 0) FStream.BitRate = int(double(mediaBytes) * 8 / FStream.Duration / 1000);
  FTagLib->Mp4Bits = entry.Bits;
  FTagLib->Mp4MediaBytes = mediaBytes;
  // "iTunes" in the version text marks Apple Lossless: the shown file type is taken from it.
  static const QMap<QByteArray, QString> kCodecNames = {{"ac-3", QStringLiteral("MPEG-4 AC-3")},
                                                       {"ec-3", QStringLiteral("MPEG-4 E-AC-3")},
                                                       {"fLaC", QStringLiteral("MPEG-4 FLAC")},
                                                       {"Opus", QStringLiteral("MPEG-4 Opus")}};
  FTagLib->Version = alac  ? QStringLiteral("iTunes Apple Lossless")
                     : aac ? QStringLiteral("MPEG-4 AAC")
                           : kCodecNames.value(entry.Codec, QStringLiteral("MPEG-4"));
}

void TAudioGenie3::ReadKeyedList(TFileSource& source) {
  try {
    FTagLib->Mp4Keyed = ReadMp4KeyedList(source);
  } catch (const TEngineError& e) {
    FTagLib->Mp4Refusal = e.Message();  // the usual tag is still shown; a save could lose the keys
  }
}

int TAudioGenie3::ShowMp4(TFileSource& source) {
  const TMp4Movie movie = ReadMp4Movie(source);
  if (!movie.Found) return UNKNOWN;
  FFileSize = source.Size();
  FStream.Duration = movie.LengthMs / 1000.0;
  FStream.BitRate = movie.BitRate;
  FStream.SampleRate = movie.SampleRate;
  FStream.Channels = movie.Channels;
  TakeMp4Entry(movie.Entry, movie.MediaBytes, movie.Codec == TMp4Movie::ALAC, movie.Codec == TMp4Movie::AAC);
  if (movie.Keys) ReadKeyedList(source);
  FTagLib->Mp4Shown.emplace();
  if (movie.ItemList && !MP4IsKeyedW()) FTagLib->Mp4Shown = ReadMp4ShownTag(source, *movie.ItemList);
  return MP4M4A;
}

int TAudioGenie3::MP4GetBitsPerSampleW() const { return FTagLib ? FTagLib->Mp4Bits : 0; }
qint64 TAudioGenie3::MP4GetMediaBytesW() const { return FTagLib ? FTagLib->Mp4MediaBytes : 0; }

namespace {
// A name's UTF-16 code unit, in TagLib's keys and in the keys read for showing alike.
quint32 CodeAt(const TagLib::String& key, qsizetype i) { return quint32(key[unsigned(i)]); }
quint32 CodeAt(const QString& key, qsizetype i) { return key.at(i).unicode(); }

// A read asks for some forty items of which a file holds a few: they are looked for by
// comparing characters, without building a key for each.
template <class Items>
auto FindAtom(const Items& items, quint32 atom) {
  if (atom == FrameCode(" dsk")) atom = FrameCode("disk");
  for (auto it = items.begin(); it != items.end(); ++it) {
    const auto& key = it->first;
    if (key.size() == 4 && CodeAt(key, 0) == (atom >> 24) && CodeAt(key, 1) == ((atom >> 16) & 0xFF) &&
        CodeAt(key, 2) == ((atom >> 8) & 0xFF) && CodeAt(key, 3) == (atom & 0xFF))
      return it;
  }
  return items.end();
}

// A freeform item by name: the one spelled exactly so, else the first whose name differs in case
// only (writers differ: "LABEL", "Label").
template <class Items>
auto FindFreeform(const Items& items, const QString& name) {
  const qsizetype prefix = kFreeform.size();
  auto found = items.end();
  for (auto it = items.begin(); it != items.end(); ++it) {
    const auto& key = it->first;
    if (qsizetype(key.size()) != prefix + name.size()) continue;
    qsizetype same = 0;
    while (same < prefix && CodeAt(key, same) == CodeAt(kFreeform, same)) ++same;
    if (same < prefix) continue;
    bool exact = true, folded = true;
    for (qsizetype i = 0; i < name.size() && folded; ++i) {
      const char32_t a = char32_t(CodeAt(key, prefix + i)), b = name.at(i).unicode();
      exact = exact && a == b;
      folded = a == b || QChar::toCaseFolded(a) == QChar::toCaseFolded(b);
    }
    if (exact) return it;
    if (folded && found == items.end()) found = it;
  }
  return found;
}

// An item's text from whichever items the analysis kept.
template <class Find>
QString ItemTextOf(const TTagLibState& state, Find find) {
  if (state.Mp4Shown) {
    const auto item = find(state.Mp4Shown->Items);
    return item == state.Mp4Shown->Items.end() ? QString() : item->second;
  }
  const auto item = find(state.Mp4Items);
  return item == state.Mp4Items.end() ? QString() : ItemText(item->first, item->second);
}
}  // namespace

QString TAudioGenie3::MP4GetTextFrameW(quint32 atom) const {
  if (!FTagLib) return {};
  return ItemTextOf(*FTagLib, [&](const auto& items) { return FindAtom(items, atom); });
}

bool TAudioGenie3::MP4SetTextFrameW(quint32 atom, const QString& text) {
  const TagLib::String key = AtomKey(atom);
  TagLib::MP4::ItemMap& items = LibraryItems(*FTagLib);
  if (text.isEmpty())
    items.erase(key);
  else
    items.insert(key, TextItem(key, text));
  return true;
}

namespace {
// A freeform item's key as the file spells it: writers differ in case ("LABEL", "Label").
TagLib::String FreeformKey(const TagLib::MP4::ItemMap& items, const QString& name) {
  const auto item = FindFreeform(items, name);
  return item != items.end() ? item->first : kFreeform + ToTagLib(name);
}
}  // namespace

QString TAudioGenie3::MP4GetiTuneFrameW(const QString& name) const {
  if (!FTagLib) return {};
  return ItemTextOf(*FTagLib, [&](const auto& items) { return FindFreeform(items, name); });
}

bool TAudioGenie3::MP4SetiTuneFrameW(const QString& name, const QString& text) {
  TagLib::MP4::ItemMap& items = LibraryItems(*FTagLib);
  const TagLib::String key = FreeformKey(items, name);
  if (text.isEmpty())
    items.erase(key);
  else
    items.insert(key, TextItem(key, text));
  return true;
}

bool TAudioGenie3::MP4IsKeyedW() const { return FTagLib && FTagLib->Mp4Keyed.Found && !FTagLib->Mp4Keyed.InMovie; }

QString TAudioGenie3::MP4GetKeyedItemW(const QString& name) const {
  if (!FTagLib) return {};
  const int item = FTagLib->Mp4Keyed.Find(name);
  return item < 0 ? QString() : JoinValues(FTagLib->Mp4Keyed.Items[size_t(item)].Values);
}

bool TAudioGenie3::MP4SetKeyedItemW(const QString& name, const QString& text) {
  FTagLib->Mp4Keyed.Set(name, SplitValues(text));
  return true;
}

namespace {
// A picture's format and size from whichever covers the analysis kept; nothing past the last.
template <class Get>
auto CoverProperty(const TTagLibState& state, int index, Get get) -> decltype(get(TMp4Cover())) {
  if (state.Mp4Shown) {
    const std::vector<TMp4Cover>& covers = state.Mp4Shown->Covers;
    return index >= 1 && index <= int(covers.size()) ? get(covers[size_t(index - 1)]) : decltype(get(TMp4Cover()))();
  }
  const TagLib::MP4::CoverArtList covers = Covers(state);
  return index >= 1 && index <= int(covers.size()) ? get(covers[index - 1]) : decltype(get(TMp4Cover()))();
}
}  // namespace

int TAudioGenie3::MP4GetPictureCountW() const {
  if (!FTagLib) return 0;
  return FTagLib->Mp4Shown ? int(FTagLib->Mp4Shown->Covers.size()) : int(Covers(*FTagLib).size());
}

QString TAudioGenie3::MP4GetPictureMimeW(int index) const {
  return CoverProperty(*FTagLib, index, [](const auto& cover) {
    switch (Format(cover)) {
      case TagLib::MP4::CoverArt::PNG: return QStringLiteral("image/png");
      case TagLib::MP4::CoverArt::BMP: return QStringLiteral("image/bmp");
      case TagLib::MP4::CoverArt::GIF: return QStringLiteral("image/gif");
      default: return QStringLiteral("image/jpeg");
    }
  });
}

qint64 TAudioGenie3::MP4GetPictureSizeW(int index) const {
  return CoverProperty(*FTagLib, index, [](const auto& cover) { return DataSize(cover); });
}

qint64 TAudioGenie3::MP4GetPicturePosW(int index) const {
  return FTagLib->Mp4Shown ? CoverProperty(*FTagLib, index, [](const auto& cover) { return DataPos(cover); }) : -1;
}

QByteArray TAudioGenie3::MP4GetPictureHeadW(int index, qint64 length) const {
  return PictureHead(Covers(*FTagLib), index, length);
}

void TAudioGenie3::MP4GetPictureFileW(const QString& fileName, int index) {
  WriteFileReplacing(fileName, PictureBytes(Covers(*FTagLib), index));
}

void TAudioGenie3::MP4DeletePictureW(int index) {
  auto covers = Covers(*FTagLib);
  ErasePicture(covers, index);
  if (covers.isEmpty())
    LibraryItems(*FTagLib).erase(kCovers);
  else
    LibraryItems(*FTagLib).insert(kCovers, TagLib::MP4::Item(covers));
}

void TAudioGenie3::MP4AddPictureFileW(const QString& fileName) {
  const QByteArray data = ReadPictureFile(fileName, INT32_MAX / 2);
  const QString mime = MimeTypeFromExt(fileName);
  const auto format = mime == QLatin1String("image/png") ? TagLib::MP4::CoverArt::PNG
                      : mime == QLatin1String("image/bmp") ? TagLib::MP4::CoverArt::BMP
                      : mime == QLatin1String("image/gif") ? TagLib::MP4::CoverArt::GIF
                                                           : TagLib::MP4::CoverArt::JPEG;
  auto covers = Covers(*FTagLib);  // the new picture first: it is the one readers show
  covers.prepend(TagLib::MP4::CoverArt(format, TagLib::ByteVector(data.constData(), uint(data.size()))));
  LibraryItems(*FTagLib).insert(kCovers, TagLib::MP4::Item(covers));
}

void TAudioGenie3::MP4DeleteEntriesW() {
  LibraryItems(*FTagLib).clear();
  FTagLib->Mp4Keyed.Changed = FTagLib->Mp4Keyed.Changed || !FTagLib->Mp4Keyed.Items.empty();
  FTagLib->Mp4Keyed.Keys.clear();
  FTagLib->Mp4Keyed.Items.clear();
}

namespace {
TagLib::MP4::Item RoomItem(qint64 textBytes) {
  return TagLib::MP4::Item(TagLib::StringList(TagLib::String(std::string(size_t(textBytes), 'x'))));
}

const TagLib::String kRoomKey(std::wstring(kMp4RoomItem.size(), L'\0'), TagLib::String::UTF16BE);

// TagLib writes the usual items, and the stand-in that makes room for the keys (see kMp4RoomItem),
// moving what follows and correcting the chunk offsets; the keys and their list then take its room.
bool SaveItems(const TLibraryFile& parsed, const QString& copy, const TagLib::MP4::ItemMap& items,
               const std::vector<QByteArray>& order, const TMp4KeyedList* keyed, qint64 roomText) {
  auto* file = dynamic_cast<TagLib::MP4::File*>(parsed.File.get());
  if (!file || !file->isValid() || !file->tag()) return false;
  TagLib::MP4::Tag* tag = file->tag();
  const TagLib::MP4::ItemMap existing = tag->itemMap();
  for (const auto& [key, item] : existing) tag->removeItem(key);
  for (const auto& [key, item] : items) tag->setItem(key, item);
  if (roomText > 0) tag->setItem(kRoomKey, RoomItem(roomText));
  if (!file->save()) return false;
  parsed.Stream->CheckWrites();  // before the steps that read what TagLib wrote
  RestoreMp4ItemOrder(copy, order);
  if (keyed) PlaceMp4KeyedList(copy, *keyed);
  return true;
}
}  // namespace

void TAudioGenie3::MP4SaveChangesToFileW(TWriteTarget& target) {
  CheckMp4Atoms(target.Source());
  if (!FTagLib->Mp4Refusal.isEmpty()) throw TEngineError(FTagLib->Mp4Refusal);
  if (MP4IsKeyedW() && !FTagLib->Mp4Items.isEmpty())
    throw TEngineError(QStringLiteral("This MP4 file keeps its tags under metadata keys (mdta), where Tagwright "
                                      "writes no cover"));
  // Keys in moov/udta/meta are laid out again on every save, since TagLib's list takes their place.
  const TMp4KeyedList keyed = FTagLib->Mp4Keyed;
  const bool placeKeys = MP4IsKeyedW() || (keyed.InMovie && keyed.Changed);
  const TagLib::MP4::ItemMap items = LibraryItems(*FTagLib);
  CheckItemBounds(items);
  const qint64 roomText = placeKeys ? Mp4KeyedRoomText(target.Source(), keyed) : 0;
  const std::vector<QByteArray> order = MP4IsKeyedW() ? std::vector<QByteArray>() : Mp4ItemOrder(target.Source());
  SaveThroughCopy(
      target, RenderedSize(items) + (placeKeys ? keyed.RenderedSize() + roomText + 64 : 0),
      [&](const TLibraryFile& parsed, const QString& copy) {
        return SaveItems(parsed, copy, items, order, placeKeys ? &keyed : nullptr, roomText);
      },
      [&](TFileSource& original, TFileSource& copy) {
        CompareMp4Payload(original, copy);
        CheckMp4TagBounds(copy);  // the reader reads what was written
        if (placeKeys) CheckMp4KeyedList(copy, keyed);
      });
}
