// The library's WMA family on TagLib: analysis, attributes, pictures and the checked save.
#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "AudioGenie3TagLib.h"
#include "EngineError.h"
#include "FileReader.h"
#include "SafeRewrite.h"
#include "UnitRoutines.h"

#include <QFile>
#include <QtEndian>
#include <taglib/asffile.h>

namespace {
// Error 4 marks a picture file that could not be read.
constexpr int ErrorPicture = 4;
// All pictures are kept as one list of attributes under this single key.
const TagLib::String kPictures("WM/Picture");

// ASF keeps these three in its content description object, not among the attributes.
TagLib::String* DescriptionField(TTagLibState& state, const QString& name) {
  // The returned pointer lets the get and set calls treat the three description fields like
  // attributes; nullptr means the name is an ordinary attribute.
  if (name == QLatin1String("WM/Title")) return &state.AsfTitle;
  if (name == QLatin1String("WM/Author")) return &state.AsfAuthor;
  if (name == QLatin1String("WM/Description")) return &state.AsfDescription;
  return nullptr;
}

QString AttributeText(const TagLib::ASF::Attribute& attribute) {
  // Booleans read as "1" or empty; types without a case, such as byte arrays, give an empty text.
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
  // Returns a copy, so callers that change it must insert it back into AsfAttributes.
  return state.AsfAttributes.contains(kPictures) ? state.AsfAttributes[kPictures] : TagLib::ASF::AttributeList();
}

// The Data Object's contents: the audio, which a tag save must leave as it is.
std::pair<qint64, qint64> DataObject(TFileSource& file) {
  static const QByteArray dataGuid = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
  // The Header Object opens the file with a 16-byte GUID and then its 64-bit little-endian size,
  // which is where the Data Object must begin.
  const QByteArray header = file.ReadAt(0, 24);
  if (header.size() < 24) throw TEngineError(QStringLiteral("the ASF header is cut short"));
  const qint64 at = qint64(qFromLittleEndian<quint64>(header.constData() + 16));
  const QByteArray object = file.ReadAt(at, 24);
  if (at < 24 || object.size() < 24 || object.left(16) != dataGuid)
    throw TEngineError(QStringLiteral("the ASF data object is not where the header ends"));
  // The Data Object's size includes its own 24-byte header. E.g. a 5000-byte header and a size of
  // 1000024 give contents at 5024, 1000000 bytes long.
  const qint64 size = qint64(qFromLittleEndian<quint64>(object.constData() + 16));
  // A size smaller than its own header, or reaching beyond the file's end, is refused.
  if (size < 24 || size > file.Size() - at) throw TEngineError(QStringLiteral("the ASF data object runs past the file"));
  return {at + 24, size - 24};
}

}  // namespace

int TAudioGenie3::AnalyzeAsf(const QString& fileName) {
  TagLib::ASF::File file(QFile::encodeName(fileName).constData(), true, TagLib::AudioProperties::Average);
  if (!file.isValid() || !file.audioProperties()) return UNKNOWN;
  const TagLib::ASF::Properties* properties = file.audioProperties();
  TakeTagLibProperties(fileName, *properties);
  FTagLib->Version = FromTagLib(properties->codecName());
  // Title, artist and comment come from the content description object and are held apart from the
  // attribute map.
  if (TagLib::ASF::Tag* tag = file.tag()) {
    FTagLib->AsfAttributes = tag->attributeListMap();
    FTagLib->AsfTitle = tag->title();
    FTagLib->AsfAuthor = tag->artist();
    FTagLib->AsfDescription = tag->comment();
    // Only the first IsVBR value decides; without that attribute AsfVBR is false.
    FTagLib->AsfVBR = tag->contains("IsVBR") && tag->attribute("IsVBR").front().toBool();
  }
  return WMA;
}

bool TAudioGenie3::WMAIsVBRW() const { return FTagLib && FTagLib->AsfVBR; }

QString TAudioGenie3::WMAGetUserItemW(const QString& name) const {
  if (!FTagLib) return {};
  if (const TagLib::String* field = DescriptionField(*FTagLib, name)) return FromTagLib(*field);
  const TagLib::String key = ToTagLib(name);
  // Only the first value of an attribute list is shown; a missing or empty list gives empty text.
  if (!FTagLib->AsfAttributes.contains(key) || FTagLib->AsfAttributes[key].isEmpty()) return {};
  return AttributeText(FTagLib->AsfAttributes[key].front());
}

bool TAudioGenie3::WMASetUserItemW(const QString& name, const QString& text) {
  ClearError();
  // Description fields take the text as it is, empty included, while an empty text removes an
  // attribute.
  if (TagLib::String* field = DescriptionField(*FTagLib, name)) {
    *field = ToTagLib(text);
    return true;
  }
  const TagLib::String key = ToTagLib(name);
  if (text.isEmpty())
    FTagLib->AsfAttributes.erase(key);
  else
    FTagLib->AsfAttributes.insert(key, TagLib::ASF::AttributeList().append(TagLib::ASF::Attribute(ToTagLib(text))));
  return true;
}

int TAudioGenie3::WMAGetPictureCountW() const { return FTagLib ? int(Pictures(*FTagLib).size()) : 0; }

int TAudioGenie3::WMAGetPictureTypeW(int index) const {
  const auto pictures = Pictures(*FTagLib);
  // Picture indices count from 1; out of range gives -1 here, and an empty MIME type or size 0 in
  // the next two getters.
  return index >= 1 && index <= int(pictures.size()) ? int(pictures[index - 1].toPicture().type()) : -1;
}

QString TAudioGenie3::WMAGetPictureMimeW(int index) const {
  const auto pictures = Pictures(*FTagLib);
  return index >= 1 && index <= int(pictures.size()) ? FromTagLib(pictures[index - 1].toPicture().mimeType()) : QString();
}

qint64 TAudioGenie3::WMAGetPictureSizeW(int index) const {
  const auto pictures = Pictures(*FTagLib);
  return index >= 1 && index <= int(pictures.size()) ? pictures[index - 1].toPicture().picture().size() : 0;
}

bool TAudioGenie3::WMAGetPictureFileW(const QString& fileName, int index) {
  const auto pictures = Pictures(*FTagLib);
  // ValidPictureIndex decides the range; on failure nothing is written.
  if (!ValidPictureIndex(index, int(pictures.size()))) return false;
  const TagLib::ByteVector data = pictures[index - 1].toPicture().picture();
  return WritePictureFile(fileName, QByteArray(data.data(), qsizetype(data.size())));
}

bool TAudioGenie3::WMADeletePictureW(int index) {
  auto pictures = Pictures(*FTagLib);
  if (!ValidPictureIndex(index, int(pictures.size()))) return false;
  pictures.erase(std::next(pictures.begin(), index - 1));
  // When the last picture goes, the key is removed so that no empty list is saved.
  if (pictures.isEmpty())
    FTagLib->AsfAttributes.erase(kPictures);
  else
    FTagLib->AsfAttributes.insert(kPictures, pictures);
  return true;
}

bool TAudioGenie3::WMAAddPictureFileW(const QString& fileName, const QString& description, int pictureType, int) {
  ClearError();
  QByteArray data;
  try {
    // A picture file may take at most INT32_MAX / 2 bytes; the last parameter is unused.
    data = ReadPictureFile(fileName, INT32_MAX / 2);
  } catch (const TEngineError& e) {
    SetError(ErrorPicture, e.Message());
    return false;
  }
  TagLib::ASF::Picture picture;
  picture.setMimeType(ToTagLib(MimeTypeFromExt(fileName)));
  picture.setDescription(ToTagLib(description));
  picture.setType(TagLib::ASF::Picture::Type(pictureType));
  picture.setPicture(TagLib::ByteVector(data.constData(), uint(data.size())));
  auto pictures = Pictures(*FTagLib);
  pictures.append(TagLib::ASF::Attribute(picture));
  // The extended list replaces the old one, so the new picture comes last, with the highest index.
  FTagLib->AsfAttributes.insert(kPictures, pictures);
  return true;
}

bool TAudioGenie3::WMASaveChangesToFileW(const QString& fileName) {
  // The state is copied, so the save applies a snapshot taken at the start of the call.
  const TTagLibState state = *FTagLib;
  return SaveThroughCopy(
      fileName,
      [&](const QString& copy) {
        TagLib::ASF::File file(QFile::encodeName(copy).constData(), false);
        // A copy TagLib cannot parse, or one without a tag, makes the write step report failure.
        if (!file.isValid() || !file.tag()) return false;
        TagLib::ASF::Tag* tag = file.tag();
        tag->setTitle(state.AsfTitle);
        tag->setArtist(state.AsfAuthor);
        tag->setComment(state.AsfDescription);
        const TagLib::ASF::AttributeListMap existing = tag->attributeListMap();
        // Every existing attribute is removed before the stored ones are set, so attributes erased
        // in memory vanish from the copy.
        for (const auto& [name, values] : existing) tag->removeItem(name);
        for (const auto& [name, values] : state.AsfAttributes) tag->setAttribute(name, values);
        return file.save();
      },
      [](const QString& original, const QString& copy) {
        TFileSource a(original), b(copy);
        // The copy passes only when its Data Object contents match the original's in length and in
        // every byte.
        const auto [aPos, aLength] = DataObject(a);
        const auto [bPos, bLength] = DataObject(b);
        if (aLength != bLength) throw TEngineError(QStringLiteral("the audio of the new file differs"));
        CompareRanges(a.File(), aPos, b.File(), bPos, aLength, QStringLiteral("the audio of the new file"));
      });
}
