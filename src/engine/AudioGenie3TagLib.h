#pragma once

// The library's state for the formats TagLib reads and writes: MP4 and ASF. The
// analysis copies the file's items here; the set calls change them; a save applies them all to
// a temporary copy through TagLib and checks the copy's audio before it replaces the file.
#include <taglib/asftag.h>
#include <taglib/asfpicture.h>
#include <taglib/mp4tag.h>
#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include "AsfShownTag.h"
#include "EngineError.h"
#include "Mp4Keys.h"
#include "Mp4ShownTag.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

class TFileSource;
class TTagLibSource;

// The file TagLib parsed for a save's analysis, kept for the save (TTagLibSource::WriteInto).
struct TLibraryFile {
  std::shared_ptr<TTagLibSource> Stream;  // declared first: the file goes before its stream
  std::shared_ptr<TagLib::File> File;
};

struct TTagLibState {
  TagLib::MP4::ItemMap Mp4Items;
  std::optional<TMp4ShownTag> Mp4Shown;  // instead of Mp4Items when the file is read for showing only
  TMp4KeyedList Mp4Keyed;  // the "mdta" form, which TagLib cannot read; Mp4Items is then empty
  QString Mp4Refusal;      // why a save of this MP4 file is refused, when it is
  TagLib::ASF::AttributeListMap AsfAttributes;
  TagLib::String AsfTitle, AsfAuthor, AsfDescription;  // ASF's content description object
  QByteArray AsfStreamImage;  // the picture of an image stream beside the audio
  QMap<QString, QList<int>> AsfValueObjects;  // TAsfHeader::ValueObjects
  std::optional<TAsfShownTag> AsfShown;  // instead of the Asf members above when read for showing only
  QString Version;      // AUDIOGetVersionW
  int Mp4Bits = 0;            // from the sample entry
  qint64 Mp4MediaBytes = 0;   // the mdat contents
  bool AsfVBR = false;
  TLibraryFile Parsed;  // by the analysis for a save; taken by the save
};

inline TagLib::String ToTagLib(const QString& text) { return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8); }
inline QString FromTagLib(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

// MP4 covers and ASF pictures alike: lists the picture calls index from 1.
inline TagLib::ByteVector PictureData(const TagLib::MP4::CoverArt& cover) { return cover.data(); }
inline TagLib::ByteVector PictureData(const TagLib::ASF::Attribute& attribute) { return attribute.toPicture().picture(); }

template <class List>
bool HasPicture(const List& pictures, int index) {
  return index >= 1 && index <= int(pictures.size());
}

template <class List>
void CheckPictureIndex(const List& pictures, int index) {
  if (!HasPicture(pictures, index)) throw TEngineError(QStringLiteral("There is no picture %1").arg(index));
}

template <class List>
qint64 PictureSize(const List& pictures, int index) {
  return HasPicture(pictures, index) ? qint64(PictureData(pictures[index - 1]).size()) : 0;
}

template <class List>
QByteArray PictureBytes(const List& pictures, int index) {
  CheckPictureIndex(pictures, index);
  const TagLib::ByteVector data = PictureData(pictures[index - 1]);
  return QByteArray(data.data(), qsizetype(data.size()));
}

// The first bytes of a picture, whose image header tells its pixel size.
template <class List>
QByteArray PictureHead(const List& pictures, int index, qint64 length) {
  CheckPictureIndex(pictures, index);
  const TagLib::ByteVector data = PictureData(pictures[index - 1]);
  return QByteArray(data.data(), qsizetype(std::min<qint64>(data.size(), length)));
}

template <class List>
void ErasePicture(List& pictures, int index) {
  CheckPictureIndex(pictures, index);
  pictures.erase(std::next(pictures.begin(), index - 1));
}

// The audio payload: ASF's Data Object contents (position, length).
std::pair<qint64, qint64> AsfDataObject(TFileSource& file);

// TagLib reads through the file source the analysis already opened: one open per file, and the
// header and tail bytes served from memory instead of a seek and a read each. Read only until a
// save hands it its copy (WriteInto): TagLib then writes its changes into the copy through the
// file it parsed for the analysis, which is parsed once.
class TTagLibSource : public TagLib::IOStream {
public:
  explicit TTagLibSource(TFileSource& source, const QString& fileName);
  TagLib::FileName name() const override { return FName.constData(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override;
  void removeBlock(unsigned long start, unsigned long length) override;
  bool readOnly() const override { return FCopy < 0; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return long(FPos); }
  long length() override;
  void truncate(long length) override;

  // From now on every read and write goes to `copy`, the source's exact image so far, whose
  // descriptor outlives this stream's use. A write that would make it larger than `limit` fails
  // (EFBIG): TagLib trusts numbers in the file, and a crafted one must not make it write on.
  void WriteInto(int copy, qint64 limit);
  // Raises why a read or a write of the copy failed (TagLib cannot tell).
  void CheckWrites() const;

private:
  qint64 ReadCopy(qint64 pos, char* data, qint64 count);
  bool WriteCopy(qint64 pos, const char* data, qint64 count);
  void Shift(qint64 from, qint64 by);  // moves [from, end) by `by` bytes

  TFileSource& FSource;
  QByteArray FName;
  qint64 FPos = 0;
  int FCopy = -1;
  qint64 FCopySize = 0;
  qint64 FLimit = 0;
  int FWriteError = 0;  // the first failure of a read or a write of the copy
};

