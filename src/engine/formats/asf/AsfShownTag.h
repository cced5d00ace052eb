#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <map>
#include <optional>
#include <vector>

// The tag of an ASF (WMA) file as a reader shows it, read without TagLib: each text as TagLib
// 1.13 gives it (up to the first NUL), each number as its decimal, a BOOL as "1" or nothing;
// pictures by place only. Filled by ReadAsfHeader's walk.
struct TAsfShownPicture {
  int Type = 0;
  QString Mime;
  qint64 Pos = 0, Size = 0;  // the image data in the file
};
struct TAsfShownValue {
  int Object = 0;  // as TAsfHeader::ValueObjects
  QString Text;    // empty for bytes, a GUID or a false BOOL
  std::optional<TAsfShownPicture> Picture;  // a WM/Picture value
};
struct TAsfShownTag {
  // Whether TagLib would read this header the same way: a header it reads otherwise (a length
  // that does not fill its object, an odd UTF-16 length, a number of unusual width, an object
  // count that is not the header's, a tag object where TagLib does not look) is read through
  // TagLib instead.
  bool Regular = true;
  bool FileProperties = false, StreamProperties = false;  // at the top level, where TagLib needs them
  int LengthMs = 0;
  QString CodecName;
  QString Title, Author, Description;  // the content description's texts
  bool VBR = false;                    // the first IsVBR value
  std::map<QString, std::vector<TAsfShownValue>> Attributes;  // values in TagLib's order of names, objects sorted
};

// The parts of the walk that read what TagLib reads. `header` holds the file's first bytes;
// [from, to) is an object's body.
namespace AsfShown {
void ReadFileProperties(const QByteArray& header, qint64 from, qint64 to, TAsfShownTag& tag);
void ReadCodecList(const QByteArray& header, qint64 from, qint64 to, TAsfShownTag& tag);
void ReadDescription(const QByteArray& header, qint64 from, qint64 to, TAsfShownTag& tag);
// One attribute's value of `type` at [from, from + size) under `name`, from object `object`
// (0 extended content description, 1 metadata, 2 metadata library).
void AddValue(const QByteArray& header, const QString& name, int object, quint64 type, qint64 from, quint64 size,
              TAsfShownTag& tag);
// A name or text as TagLib takes it; Regular turns false where TagLib would read it otherwise.
QString Text(const QByteArray& header, qint64 from, quint64 size, TAsfShownTag& tag);
// The values of each name in the order of their objects, as the readers list them.
void SortValues(TAsfShownTag& tag);
}  // namespace AsfShown
