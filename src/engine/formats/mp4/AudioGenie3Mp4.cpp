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
  if (key == "trkn" || key == "disk") {
    const auto pair = item.toIntPair();
    if (pair.first == 0 && pair.second == 0) return {};
    return pair.second > 0 ? QStringLiteral("%1/%2").arg(pair.first).arg(pair.second) : QString::number(pair.first);
  }
  if (key == "tmpo") return item.toInt() ? QString::number(item.toInt()) : QString();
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

TagLib::MP4::CoverArtList Covers(const TTagLibState& state) {
  return state.Mp4Items.contains(kCovers) ? state.Mp4Items[kCovers].toCoverArtList() : TagLib::MP4::CoverArtList();
}
}  // namespace

int TAudioGenie3::AnalyzeMp4(TFileSource& source, const QString& fileName) {
  TMp4AudioEntry entry;
  qint64 mediaBytes = 0;
  CheckMp4TagBounds(source);
  entry = ReadMp4AudioEntry(source);
  for (const auto& [pos, length] : Mp4MediaRanges(source)) mediaBytes += length;
  TTagLibSource stream(source, fileName);
  TagLib::MP4::File file(&stream, true, TagLib::AudioProperties::Average);
  if (!file.isValid() || !file.audioProperties()) return UNKNOWN;
  const TagLib::MP4::Properties* properties = file.audioProperties();
  TakeTagLibProperties(source.Size(), *properties);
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
  FTagLib->Version = properties->codec() == TagLib::MP4::Properties::ALAC ? QStringLiteral("iTunes Apple Lossless")
                     : properties->codec() == TagLib::MP4::Properties::AAC ? QStringLiteral("MPEG-4 AAC")
                                                                           : kCodecNames.value(entry.Codec, QStringLiteral("MPEG-4"));
  try {
    FTagLib->Mp4Keyed = ReadMp4KeyedList(source);
  } catch (const TEngineError& e) {
    FTagLib->Mp4Refusal = e.Message();  // the usual tag is still shown; a save could lose the keys
  }
  if (file.tag() && !MP4IsKeyedW()) FTagLib->Mp4Items = file.tag()->itemMap();
  return MP4M4A;
}

int TAudioGenie3::MP4GetBitsPerSampleW() const { return FTagLib ? FTagLib->Mp4Bits : 0; }
qint64 TAudioGenie3::MP4GetMediaBytesW() const { return FTagLib ? FTagLib->Mp4MediaBytes : 0; }

namespace {
using TItemAt = TagLib::MP4::ItemMap::ConstIterator;

// A read asks for some forty items of which a file holds a few: they are looked for by
// comparing characters, without building a TagLib key for each.
TItemAt FindAtom(const TagLib::MP4::ItemMap& items, quint32 atom) {
  if (atom == FrameCode(" dsk")) atom = FrameCode("disk");
  for (auto it = items.begin(); it != items.end(); ++it) {
    const TagLib::String& key = it->first;
    if (key.size() == 4 && quint32(key[0]) == (atom >> 24) && quint32(key[1]) == ((atom >> 16) & 0xFF) &&
        quint32(key[2]) == ((atom >> 8) & 0xFF) && quint32(key[3]) == (atom & 0xFF))
      return it;
  }
  return items.end();
}

// A freeform item by name: the one spelled exactly so, else the first whose name differs in case
// only (writers differ: "LABEL", "Label").
TItemAt FindFreeform(const TagLib::MP4::ItemMap& items, const QString& name) {
  const unsigned prefix = kFreeform.size();
  TItemAt found = items.end();
  for (auto it = items.begin(); it != items.end(); ++it) {
    const TagLib::String& key = it->first;
    if (key.size() != prefix + unsigned(name.size())) continue;
    unsigned same = 0;
    while (same < prefix && key[same] == kFreeform[same]) ++same;
    if (same < prefix) continue;
    bool exact = true, folded = true;
    for (qsizetype i = 0; i < name.size() && folded; ++i) {
      const char32_t a = char32_t(key[unsigned(prefix + i)]), b = name.at(i).unicode();
      exact = exact && a == b;
      folded = a == b || QChar::toCaseFolded(a) == QChar::toCaseFolded(b);
    }
    if (exact) return it;
    if (folded && found == items.end()) found = it;
  }
  return found;
}
}  // namespace

QString TAudioGenie3::MP4GetTextFrameW(quint32 atom) const {
  if (!FTagLib) return {};
  const TItemAt item = FindAtom(FTagLib->Mp4Items, atom);
  return item == FTagLib->Mp4Items.end() ? QString() : ItemText(item->first, item->second);
}

bool TAudioGenie3::MP4SetTextFrameW(quint32 atom, const QString& text) {
  const TagLib::String key = AtomKey(atom);
  if (text.isEmpty())
    FTagLib->Mp4Items.erase(key);
  else
    FTagLib->Mp4Items.insert(key, TextItem(key, text));
  return true;
}

namespace {
// A freeform item's key as the file spells it: writers differ in case ("LABEL", "Label").
TagLib::String FreeformKey(const TagLib::MP4::ItemMap& items, const QString& name) {
  const TItemAt item = FindFreeform(items, name);
  return item != items.end() ? item->first : kFreeform + ToTagLib(name);
}
}  // namespace

QString TAudioGenie3::MP4GetiTuneFrameW(const QString& name) const {
  if (!FTagLib) return {};
  const TItemAt item = FindFreeform(FTagLib->Mp4Items, name);
  return item == FTagLib->Mp4Items.end() ? QString() : ItemText(item->first, item->second);
}

bool TAudioGenie3::MP4SetiTuneFrameW(const QString& name, const QString& text) {
  const TagLib::String key = FreeformKey(FTagLib->Mp4Items, name);
  if (text.isEmpty())
    FTagLib->Mp4Items.erase(key);
  else
    FTagLib->Mp4Items.insert(key, TextItem(key, text));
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

int TAudioGenie3::MP4GetPictureCountW() const { return FTagLib ? int(Covers(*FTagLib).size()) : 0; }

QString TAudioGenie3::MP4GetPictureMimeW(int index) const {
  const auto covers = Covers(*FTagLib);
  if (index < 1 || index > int(covers.size())) return {};
  switch (covers[index - 1].format()) {
    case TagLib::MP4::CoverArt::PNG: return QStringLiteral("image/png");
    case TagLib::MP4::CoverArt::BMP: return QStringLiteral("image/bmp");
    case TagLib::MP4::CoverArt::GIF: return QStringLiteral("image/gif");
    default: return QStringLiteral("image/jpeg");
  }
}

qint64 TAudioGenie3::MP4GetPictureSizeW(int index) const { return PictureSize(Covers(*FTagLib), index); }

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
    FTagLib->Mp4Items.erase(kCovers);
  else
    FTagLib->Mp4Items.insert(kCovers, TagLib::MP4::Item(covers));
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
  FTagLib->Mp4Items.insert(kCovers, TagLib::MP4::Item(covers));
}

void TAudioGenie3::MP4DeleteEntriesW() {
  FTagLib->Mp4Items.clear();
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
bool SaveItems(const QString& copy, const TagLib::MP4::ItemMap& items, const std::vector<QByteArray>& order,
               const TMp4KeyedList* keyed, qint64 roomText) {
  {
    TagLib::MP4::File file(EncodeFileName(copy).constData(), false);
    if (!file.isValid() || !file.tag()) return false;
    TagLib::MP4::Tag* tag = file.tag();
    const TagLib::MP4::ItemMap existing = tag->itemMap();
    for (const auto& [key, item] : existing) tag->removeItem(key);
    for (const auto& [key, item] : items) tag->setItem(key, item);
    if (roomText > 0) tag->setItem(kRoomKey, RoomItem(roomText));
    if (!file.save()) return false;
  }  // TagLib has closed the copy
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
  const TagLib::MP4::ItemMap items = FTagLib->Mp4Items;
  CheckItemBounds(items);
  const qint64 roomText = placeKeys ? Mp4KeyedRoomText(target.Source(), keyed) : 0;
  const std::vector<QByteArray> order = MP4IsKeyedW() ? std::vector<QByteArray>() : Mp4ItemOrder(target.Source());
  SaveThroughCopy(
      target, RenderedSize(items) + (placeKeys ? keyed.RenderedSize() + roomText + 64 : 0),
      [&](const QString& copy) { return SaveItems(copy, items, order, placeKeys ? &keyed : nullptr, roomText); },
      [&](TFileSource& original, TFileSource& copy) {
        CompareMp4Payload(original, copy);
        CheckMp4TagBounds(copy);  // the reader reads what was written
        if (placeKeys) CheckMp4KeyedList(copy, keyed);
      });
}
