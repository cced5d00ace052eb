// The library's WMA family on TagLib: analysis, attributes, pictures and the checked save.
#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "AsfObjects.h"
#include "AudioGenie3TagLib.h"
#include "EngineError.h"
#include "FileReader.h"
#include "SafeRewrite.h"
#include "TagBounds.h"
#include "TagSlots.h"
#include "UnitRoutines.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <taglib/asffile.h>

namespace {
const TagLib::String kPictures("WM/Picture");

// ASF keeps these three in its content description object, not among the attributes: their
// place among its texts, else -1.
int DescriptionIndex(const QString& name) {
  if (name == QLatin1String("WM/Title")) return 0;
  if (name == QLatin1String("WM/Author")) return 1;
  if (name == QLatin1String("WM/Description")) return 2;
  return -1;
}

TagLib::String* DescriptionField(TTagLibState& state, const QString& name) {
  TagLib::String* fields[] = {&state.AsfTitle, &state.AsfAuthor, &state.AsfDescription};
  const int index = DescriptionIndex(name);
  return index < 0 ? nullptr : fields[index];
}

// The content description text a name stands for, read either way; none for other names.
std::optional<QString> DescriptionText(const TTagLibState& state, const QString& name) {
  const int index = DescriptionIndex(name);
  if (index < 0) return std::nullopt;
  if (const auto& shown = state.AsfShown) return index == 0 ? shown->Title : index == 1 ? shown->Author : shown->Description;
  return FromTagLib(index == 0 ? state.AsfTitle : index == 1 ? state.AsfAuthor : state.AsfDescription);
}

void RefuseShown(const TTagLibState& state) {
  if (state.AsfShown) throw TEngineError(QStringLiteral("The WMA file was read for showing only"));
}

// The attributes that hold more values of a content description text: ffmpeg writes every
// text there again ("Author", "title"), mutagen the values after the first ("Author").
QString DescriptionCopyName(const QString& name) { return name.mid(3); }

// Whether an attribute's name is `name` but for case, as QString::compare tells, without
// converting the name: every field looks up several names among all of a file's attributes.
bool HasSurrogates(const QString& name) {
  return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isSurrogate(); });
}

// A name's UTF-16 code unit, in TagLib's names (one a wchar_t) and in those read for showing alike.
char32_t UnitAt(const TagLib::String& key, qsizetype i) { return char32_t(key[uint(i)]); }
char32_t UnitAt(const QString& key, qsizetype i) { return key.at(i).unicode(); }
QString NameText(const TagLib::String& key) { return FromTagLib(key); }
const QString& NameText(const QString& key) { return key; }

// `surrogates`: HasSurrogates(name), asked once for a walk over all the attributes.
template <class Key>
bool SameName(const Key& key, const QString& name, bool surrogates) {
  if (surrogates) return NameText(key).compare(name, Qt::CaseInsensitive) == 0;
  if (qsizetype(key.size()) != name.size()) return false;
  for (qsizetype i = 0; i < name.size(); ++i)
    if (QChar::toCaseFolded(UnitAt(key, i)) != QChar::toCaseFolded(char32_t(name.at(i).unicode()))) return false;
  return true;
}

template <class Key>
bool SameSpelling(const Key& key, const QString& name) {
  if (qsizetype(key.size()) != name.size()) return false;
  for (qsizetype i = 0; i < name.size(); ++i)
    if (UnitAt(key, i) != name.at(i).unicode()) return false;
  return true;
}

// The attributes (name and values) whose names are a content description text's copy name.
template <class Attributes>
auto DescriptionCopies(const Attributes& attributes, const QString& name) {
  std::vector<decltype(&*attributes.begin())> copies;
  const QString copyName = DescriptionCopyName(name);
  const bool surrogates = HasSurrogates(copyName);
  for (const auto& entry : attributes)
    if (SameName(entry.first, copyName, surrogates)) copies.push_back(&entry);
  return copies;
}

QList<TagLib::String> DescriptionCopies(const TTagLibState& state, const QString& name) {
  QList<TagLib::String> names;
  for (const auto* copy : DescriptionCopies(state.AsfAttributes, name)) names << copy->first;
  return names;
}

QString AttributeText(const TagLib::ASF::Attribute& attribute) {
  switch (attribute.type()) {
    case TagLib::ASF::Attribute::UnicodeType: return FromTagLib(attribute.toString());
    case TagLib::ASF::Attribute::BoolType: return attribute.toBool() ? QStringLiteral("1") : QString();
    case TagLib::ASF::Attribute::DWordType: return QString::number(attribute.toUInt());
    case TagLib::ASF::Attribute::QWordType: return QString::number(attribute.toULongLong());
    case TagLib::ASF::Attribute::WordType: return QString::number(attribute.toUShort());
    default: return {};
  }
}

TagLib::ASF::AttributeList Pictures(const TTagLibState& state) {
  return state.AsfAttributes.contains(kPictures) ? state.AsfAttributes[kPictures] : TagLib::ASF::AttributeList();
}


QByteArray Le16(quint16 value) {
  QByteArray out(2, '\0');
  qToLittleEndian(value, out.data());
  return out;
}

// TagLib writes each of the content description's five texts with its terminator, so an empty
// Copyright or Rating would appear to other readers as an item that is there and empty. Such a
// text gets the length 0 that means "none", and the header shrinks by what it lost.
void DropEmptyDescriptionTexts(const QString& path) {
  static const QByteArray headerGuid = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
  static const QByteArray descriptionGuid = QByteArray::fromHex("3326b2758e66cf11a6d900aa0062ce6c");
  static const QByteArray propertiesGuid = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
  TFile file(path);
  if (!file.Open(QIODevice::ReadWrite | QIODevice::Unbuffered)) throw TEngineError(file.errorString());
  const qint64 fileSize = file.size();
  const QByteArray start = file.read(30);
  if (start.size() < 30 || !start.startsWith(headerGuid)) throw TEngineError(QStringLiteral("the ASF header is missing"));
  const qint64 headerSize = qint64(qFromLittleEndian<quint64>(start.constData() + 16));
  if (headerSize < 30 || headerSize > fileSize || headerSize > (qint64(1) << 30))
    throw TEngineError(QStringLiteral("the ASF header runs past the file"));
  file.seek(0);
  QByteArray header = file.read(headerSize);
  qint64 removed = 0, properties = -1;
  for (qint64 pos = 30; pos + 24 <= header.size();) {
    const qint64 size = qint64(qFromLittleEndian<quint64>(header.constData() + pos + 16));
    if (size < 24 || size > header.size() - pos) throw TEngineError(QStringLiteral("an ASF header object runs past the header"));
    const QByteArray guid = header.mid(pos, 16);
    if (guid == propertiesGuid && size >= 48) properties = pos;
    if (guid == descriptionGuid && size >= 34) {
      QByteArray lengths, texts;
      qint64 at = pos + 34;
      for (int i = 0; i < 5; ++i) {
        const quint16 length = qFromLittleEndian<quint16>(header.constData() + pos + 24 + 2 * i);
        if (at + length > pos + size) throw TEngineError(QStringLiteral("the ASF content description runs past its object"));
        const QByteArray text = header.mid(at, length);
        at += length;
        const bool empty = text == QByteArray(2, '\0');
        lengths += Le16(empty ? 0 : length);
        if (!empty) texts += text;
      }
      const QByteArray object = guid + QByteArray(8, '\0') + lengths + texts + header.mid(at, pos + size - at);
      removed = size - object.size();
      header.replace(pos, size, object);
      qToLittleEndian(quint64(object.size()), header.data() + pos + 16);
      pos += object.size();
      continue;
    }
    pos += size;
  }
  if (removed == 0) return;
  qToLittleEndian(quint64(header.size()), header.data() + 16);
  if (properties >= 0) qToLittleEndian(quint64(fileSize - removed), header.data() + properties + 40);
  // The rest moves forward by what the header lost: chunk by chunk, each read before it is overwritten.
  if (!file.seek(0) || file.write(header) != header.size()) throw TEngineError(file.errorString());
  for (qint64 from = headerSize; from < fileSize;) {
    if (!file.seek(from)) throw TEngineError(file.errorString());
    const QByteArray chunk = file.read(std::min<qint64>(fileSize - from, 1 << 16));
    if (chunk.isEmpty()) throw TEngineError(file.errorString());
    if (!file.seek(from - removed) || file.write(chunk) != chunk.size()) throw TEngineError(file.errorString());
    from += chunk.size();
  }
  if (!file.resize(fileSize - removed)) throw TEngineError(file.errorString());
  file.close();
  if (file.error() != QFileDevice::NoError) throw TEngineError(file.errorString());
}

}  // namespace

namespace {
// TagLib's values of each attribute in the order the other readers give them (see TAsfHeader).
void OrderValues(TagLib::ASF::AttributeListMap& attributes, const TAsfHeader& header) {
  for (auto& [name, values] : attributes) {
    const QList<int> objects = header.ValueObjects.value(FromTagLib(name));
    if (objects.size() != qsizetype(values.size())) continue;
    std::vector<std::pair<int, TagLib::ASF::Attribute>> ranked;
    for (const TagLib::ASF::Attribute& value : values) ranked.emplace_back(objects[qsizetype(ranked.size())], value);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    values.clear();
    for (const auto& [object, value] : ranked) values.append(value);
  }
}
}  // namespace

int TAudioGenie3::AnalyzeAsf(TFileSource& source, const QString& fileName, bool forShowing) {
  if (forShowing) {
    TAsfShownTag shown;
    const TAsfHeader header = ReadAsfHeader(source, &shown);
    // Without an audio stream the figures are TagLib's; an irregular header reads as TagLib reads it.
    if (shown.Regular && shown.FileProperties && shown.StreamProperties && header.HasAudio) {
      FFileSize = source.Size();
      FStream.Duration = shown.LengthMs / 1000.0;
      TakeAsfStream(source, header);
      FTagLib->Version = shown.CodecName;
      FTagLib->AsfVBR = shown.VBR;
      FTagLib->AsfShown = std::move(shown);
      return WMA;
    }
  }
  const TAsfHeader header = ReadAsfHeader(source);
  auto stream = std::make_shared<TTagLibSource>(source, fileName);
  auto file = std::make_shared<TagLib::ASF::File>(stream.get(), true, TagLib::AudioProperties::Average);
  if (!file->isValid() || !file->audioProperties()) return UNKNOWN;
  const TagLib::ASF::Properties* properties = file->audioProperties();
  TakeTagLibProperties(source.Size(), *properties);
  FTagLib->Version = FromTagLib(properties->codecName());
  TakeAsfStream(source, header);
  if (!forShowing) FTagLib->Parsed = {stream, file};
  if (TagLib::ASF::Tag* tag = file->tag()) {
    FTagLib->AsfAttributes = tag->attributeListMap();
    OrderValues(FTagLib->AsfAttributes, header);
    FTagLib->AsfValueObjects = header.ValueObjects;
    FTagLib->AsfTitle = tag->title();
    FTagLib->AsfAuthor = tag->artist();
    FTagLib->AsfDescription = tag->comment();
    FTagLib->AsfVBR = tag->contains("IsVBR") && tag->attribute("IsVBR").front().toBool();
  }
  return WMA;
}

// The first audio stream's figures and the picture of an image stream, from our own walk.
void TAudioGenie3::TakeAsfStream(TFileSource& source, const TAsfHeader& header) {
  if (header.HasAudio) {
    FStream.SampleRate = header.SampleRate;
    FStream.Channels = header.Channels;
    FStream.ChannelMode = ChannelCountName(header.Channels);
    FStream.BitRate = int(qint64(header.BytesPerSecond) * 8 / 1000);
  }
  try {
    FTagLib->AsfStreamImage = ReadAsfStreamImage(source, header);
  } catch (const TEngineError&) {
    // a damaged packet: the tags are read all the same
  }
}

QByteArray TAudioGenie3::WMAGetStreamImageW() const { return FTagLib ? FTagLib->AsfStreamImage : QByteArray(); }

bool TAudioGenie3::WMAIsVBRW() const { return FTagLib && FTagLib->AsfVBR; }

namespace {
QStringList AttributeTexts(const TagLib::ASF::AttributeList& attributes) {
  QStringList values;
  for (const TagLib::ASF::Attribute& attribute : attributes)
    if (const QString text = AttributeText(attribute); !text.isEmpty()) values << text;
  return values;
}

QStringList AttributeTexts(const std::vector<TAsfShownValue>& shown) {
  QStringList values;
  for (const TAsfShownValue& value : shown)
    if (!value.Text.isEmpty()) values << value.Text;
  return values;
}

// A content description text and its copies among the attributes; a copy that repeats a value
// shown already is the same value stored twice.
template <class Attributes>
QStringList DescriptionValues(const Attributes& attributes, const QString& name, const QString& field) {
  QStringList values;
  if (!field.isEmpty()) values << field;
  for (const auto* copy : DescriptionCopies(attributes, name))
    for (const QString& value : AttributeTexts(copy->second))
      if (!values.contains(value)) values << value;
  return values;
}

// The first value goes to the content description; the copies are rewritten under the name the
// file used: all values where they repeated the text, the later ones where they continued it.
void SetDescriptionValues(TTagLibState& state, const QString& name, TagLib::String& field, const QStringList& values) {
  const QList<TagLib::String> copies = DescriptionCopies(state, name);
  bool repeated = false;
  for (const TagLib::String& key : copies) {
    for (const TagLib::ASF::Attribute& copy : state.AsfAttributes[key])
      repeated = repeated || (!field.isEmpty() && AttributeText(copy) == FromTagLib(field));
    state.AsfAttributes.erase(key);
  }
  field = values.isEmpty() ? TagLib::String() : ToTagLib(values.first());
  TagLib::ASF::AttributeList rest;
  for (qsizetype i = repeated ? 0 : 1; i < values.size(); ++i) rest.append(TagLib::ASF::Attribute(ToTagLib(values[i])));
  if (!rest.isEmpty()) state.AsfAttributes.insert(copies.isEmpty() ? ToTagLib(DescriptionCopyName(name)) : copies.first(), rest);
}

// A new value keeps the type of the attribute it replaces where it can: a BOOL or number stays one.
TagLib::ASF::Attribute TypedAttribute(const QString& value, TagLib::ASF::Attribute::AttributeTypes type) {
  bool number = false;
  const qulonglong parsed = value.trimmed().toULongLong(&number);
  if (number) switch (type) {
      case TagLib::ASF::Attribute::BoolType: return TagLib::ASF::Attribute(parsed != 0);
      case TagLib::ASF::Attribute::DWordType: if (parsed <= UINT32_MAX) return TagLib::ASF::Attribute(uint(parsed)); break;
      case TagLib::ASF::Attribute::QWordType: return TagLib::ASF::Attribute(static_cast<unsigned long long>(parsed));
      case TagLib::ASF::Attribute::WordType: if (parsed <= UINT16_MAX) return TagLib::ASF::Attribute(ushort(parsed)); break;
      default: break;
    }
  return TagLib::ASF::Attribute(ToTagLib(value));
}

// The attribute spelled exactly as `name`, else the first whose name differs in case only (writers
// differ: "compilation", "date"); null when there is none. A read asks for some sixty names of
// which a file holds a few.
template <class Attributes>
auto FindAttribute(const Attributes& attributes, const QString& name) {
  const bool surrogates = HasSurrogates(name);
  decltype(&*attributes.begin()) folded = nullptr;
  for (const auto& entry : attributes)
    if (SameName(entry.first, name, surrogates)) {
      if (SameSpelling(entry.first, name)) return &entry;
      if (!folded) folded = &entry;
    }
  return folded;
}

TagLib::String AttributeKey(const TTagLibState& state, const QString& name) {
  const auto* found = FindAttribute(state.AsfAttributes, name);
  return found ? found->first : ToTagLib(name);
}

// The content description texts whose copies say otherwise: players show one or the other.
template <class Attributes>
void SplitDescriptions(const TTagLibState& state, const Attributes& attributes, std::vector<std::pair<QString, QStringList>>& split) {
  for (const char* name : {"WM/Title", "WM/Author", "WM/Description"}) {
    const QString field = QLatin1String(name);
    const QString text = *DescriptionText(state, field);
    QStringList copies;
    for (const auto* copy : DescriptionCopies(attributes, field)) copies << AttributeTexts(copy->second);
    if (!text.isEmpty() && !copies.isEmpty() && !copies.contains(text)) split.emplace_back(field, QStringList{text} + copies);
  }
}

void AddSplit(const QString& name, QStringList values, std::vector<std::pair<QString, QStringList>>& split) {
  values.removeDuplicates();
  if (values.size() > 1) split.emplace_back(name, values);
}

template <class Attributes>
QString UserItem(const TTagLibState& state, const Attributes& attributes, const QString& name, bool* present) {
  bool found = false;
  QString text;
  if (const std::optional<QString> field = DescriptionText(state, name)) {
    const QStringList values = DescriptionValues(attributes, name, *field);
    found = !values.isEmpty() || (present && !DescriptionCopies(attributes, name).empty());
    text = JoinValues(values);
  } else if (const auto* entry = FindAttribute(attributes, name)) {
    found = true;
    text = JoinValues(AttributeTexts(entry->second));
  }
  if (present) *present = found;
  return text;
}
}  // namespace

std::vector<std::pair<QString, QStringList>> TAudioGenie3::WMASplitAttributesW() const {
  std::vector<std::pair<QString, QStringList>> split;
  if (!FTagLib) return split;
  // ffmpeg repeats a content description text among the attributes; a copy that lacks it was
  // changed by another tagger. An attribute whose values lie in more than one object: the same.
  if (const auto& shown = FTagLib->AsfShown) {
    SplitDescriptions(*FTagLib, shown->Attributes, split);
    for (const auto& [name, values] : shown->Attributes)
      if (std::any_of(values.begin(), values.end(), [&](const auto& value) { return value.Object != values.front().Object; }))
        AddSplit(name, AttributeTexts(values), split);
    return split;
  }
  SplitDescriptions(*FTagLib, FTagLib->AsfAttributes, split);
  for (const auto& [key, attributes] : FTagLib->AsfAttributes) {
    const QString name = FromTagLib(key);
    const QList<int> objects = FTagLib->AsfValueObjects.value(name);
    if (objects.size() != qsizetype(attributes.size()) || objects.count(objects.value(0)) == objects.size()) continue;
    AddSplit(name, AttributeTexts(attributes), split);
  }
  return split;
}

QString TAudioGenie3::WMAGetUserItemW(const QString& name, bool* present) const {
  if (!FTagLib) {
    if (present) *present = false;
    return {};
  }
  if (FTagLib->AsfShown) return UserItem(*FTagLib, FTagLib->AsfShown->Attributes, name, present);
  return UserItem(*FTagLib, FTagLib->AsfAttributes, name, present);
}

bool TAudioGenie3::WMASetUserItemW(const QString& name, const QString& text) {
  RefuseShown(*FTagLib);
  const QStringList values = SplitValues(text);
  if (TagLib::String* field = DescriptionField(*FTagLib, name)) {
    SetDescriptionValues(*FTagLib, name, *field, values);
    return true;
  }
  const TagLib::String key = AttributeKey(*FTagLib, name);
  const auto type = FTagLib->AsfAttributes.contains(key) && !FTagLib->AsfAttributes[key].isEmpty()
                        ? FTagLib->AsfAttributes[key].front().type()
                        : TagLib::ASF::Attribute::UnicodeType;
  TagLib::ASF::AttributeList attributes;
  for (const QString& value : values) attributes.append(TypedAttribute(value, type));
  if (attributes.isEmpty())
    FTagLib->AsfAttributes.erase(key);
  else
    FTagLib->AsfAttributes.insert(key, attributes);
  return true;
}

void TAudioGenie3::WMAUnifyCopiesW(const QString& name, const QString& text) {
  RefuseShown(*FTagLib);
  // TagLib spreads the values of one attribute over two objects, so the shown text is one value.
  TagLib::ASF::AttributeList one;
  one.append(TagLib::ASF::Attribute(ToTagLib(text)));
  TagLib::String* field = DescriptionField(*FTagLib, name);
  if (!field) {
    FTagLib->AsfAttributes.insert(AttributeKey(*FTagLib, name), one);
    return;
  }
  *field = ToTagLib(text);
  for (const TagLib::String& key : DescriptionCopies(*FTagLib, name)) FTagLib->AsfAttributes.insert(key, one);
}

namespace {
// The pictures read for showing: the values of WM/Picture, each a valid picture.
const std::vector<TAsfShownValue>& ShownPictures(const TAsfShownTag& shown) {
  static const std::vector<TAsfShownValue> none;
  const auto found = shown.Attributes.find(QStringLiteral("WM/Picture"));
  return found == shown.Attributes.end() ? none : found->second;
}

const TAsfShownPicture* ShownPicture(const TTagLibState& state, int index) {
  const std::vector<TAsfShownValue>& pictures = ShownPictures(*state.AsfShown);
  return index >= 1 && index <= int(pictures.size()) ? &*pictures[size_t(index - 1)].Picture : nullptr;
}
}  // namespace

int TAudioGenie3::WMAGetPictureCountW() const {
  if (!FTagLib) return 0;
  return FTagLib->AsfShown ? int(ShownPictures(*FTagLib->AsfShown).size()) : int(Pictures(*FTagLib).size());
}

int TAudioGenie3::WMAGetPictureTypeW(int index) const {
  if (FTagLib->AsfShown) {
    const TAsfShownPicture* picture = ShownPicture(*FTagLib, index);
    return picture ? picture->Type : -1;
  }
  const auto pictures = Pictures(*FTagLib);
  return HasPicture(pictures, index) ? int(pictures[index - 1].toPicture().type()) : -1;
}

QString TAudioGenie3::WMAGetPictureMimeW(int index) const {
  if (FTagLib->AsfShown) {
    const TAsfShownPicture* picture = ShownPicture(*FTagLib, index);
    return picture ? picture->Mime : QString();
  }
  const auto pictures = Pictures(*FTagLib);
  return HasPicture(pictures, index) ? FromTagLib(pictures[index - 1].toPicture().mimeType()) : QString();
}

qint64 TAudioGenie3::WMAGetPictureSizeW(int index) const {
  if (FTagLib->AsfShown) {
    const TAsfShownPicture* picture = ShownPicture(*FTagLib, index);
    return picture ? picture->Size : 0;
  }
  return PictureSize(Pictures(*FTagLib), index);
}

qint64 TAudioGenie3::WMAGetPicturePosW(int index) const {
  const TAsfShownPicture* picture = FTagLib && FTagLib->AsfShown ? ShownPicture(*FTagLib, index) : nullptr;
  return picture ? picture->Pos : -1;
}

// A picture read for showing lies in the file: its bytes are read from there (WMAGetPicturePosW).
QByteArray TAudioGenie3::WMAGetPictureHeadW(int index, qint64 length) const {
  RefuseShown(*FTagLib);
  return PictureHead(Pictures(*FTagLib), index, length);
}

void TAudioGenie3::WMAGetPictureFileW(const QString& fileName, int index) {
  RefuseShown(*FTagLib);
  WriteFileReplacing(fileName, PictureBytes(Pictures(*FTagLib), index));
}

void TAudioGenie3::WMADeletePictureW(int index) {
  RefuseShown(*FTagLib);
  auto pictures = Pictures(*FTagLib);
  ErasePicture(pictures, index);
  if (pictures.isEmpty())
    FTagLib->AsfAttributes.erase(kPictures);
  else
    FTagLib->AsfAttributes.insert(kPictures, pictures);
}

void TAudioGenie3::WMAAddPictureFileW(const QString& fileName, const QString& description, int pictureType) {
  RefuseShown(*FTagLib);
  const QByteArray data = ReadPictureFile(fileName, INT32_MAX / 2);
  TagLib::ASF::Picture picture;
  picture.setMimeType(ToTagLib(MimeTypeFromExt(fileName)));
  picture.setDescription(ToTagLib(description));
  picture.setType(TagLib::ASF::Picture::Type(pictureType));
  picture.setPicture(TagLib::ByteVector(data.constData(), uint(data.size())));
  auto pictures = Pictures(*FTagLib);
  pictures.append(TagLib::ASF::Attribute(picture));
  FTagLib->AsfAttributes.insert(kPictures, pictures);
}

void TAudioGenie3::WMASaveChangesToFileW(TWriteTarget& target) {
  RefuseShown(*FTagLib);
  CheckAsfObjects(target.Source());
  const TTagLibState state = *FTagLib;
  // What the header can take, at most: UTF-16 names and values, object and attribute headers.
  qint64 newTagBytes = 1024 + (qint64(state.AsfTitle.size()) + state.AsfAuthor.size() + state.AsfDescription.size()) * 2;
  for (const auto& [name, values] : state.AsfAttributes)
    for (const TagLib::ASF::Attribute& value : values) newTagBytes += 64 + qint64(name.size()) * 2 + value.dataSize();
  TagBounds::CheckSize(newTagBytes, kMaxAsfHeaderBytes, QStringLiteral("The new ASF header"));
  SaveThroughCopy(
      target, newTagBytes,
      [&](const TLibraryFile& parsed, const QString& copy) {
        auto* file = dynamic_cast<TagLib::ASF::File*>(parsed.File.get());
        if (!file || !file->isValid() || !file->tag()) return false;
        TagLib::ASF::Tag* tag = file->tag();
        tag->setTitle(state.AsfTitle);
        tag->setArtist(state.AsfAuthor);
        tag->setComment(state.AsfDescription);
        const TagLib::ASF::AttributeListMap existing = tag->attributeListMap();
        for (const auto& [name, values] : existing) tag->removeItem(name);
        for (const auto& [name, values] : state.AsfAttributes) tag->setAttribute(name, values);
        if (!file->save()) return false;
        parsed.Stream->CheckWrites();  // before the step that reads what TagLib wrote
        DropEmptyDescriptionTexts(copy);
        return true;
      },
      [](TFileSource& a, TFileSource& b) {
        const auto [aPos, aLength] = AsfDataObject(a);
        const auto [bPos, bLength] = AsfDataObject(b);
        if (aLength != bLength) throw TEngineError(QStringLiteral("the audio of the new file differs"));
        CompareRanges(a, aPos, b, bPos, aLength, QStringLiteral("the audio of the new file"));
        CheckAsfObjects(b);  // the reader reads what was written
      });
}

std::pair<qint64, qint64> AsfDataObject(TFileSource& file) {
  static const QByteArray dataGuid = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
  const QByteArray header = file.ReadAt(0, 24);
  if (header.size() < 24) throw TEngineError(QStringLiteral("the ASF header is cut short"));
  const qint64 at = qint64(qFromLittleEndian<quint64>(header.constData() + 16));
  const QByteArray object = file.ReadAt(at, 24);
  if (at < 24 || object.size() < 24 || object.left(16) != dataGuid)
    throw TEngineError(QStringLiteral("the ASF data object is not where the header ends"));
  const qint64 size = qint64(qFromLittleEndian<quint64>(object.constData() + 16));
  if (size < 24) throw TEngineError(QStringLiteral("the ASF data object is too small"));
  return {at + 24, std::min(size, file.Size() - at) - 24};  // a file cut short: the audio that is there
}
