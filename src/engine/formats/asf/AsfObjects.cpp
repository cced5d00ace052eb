#include "AsfObjects.h"

#include "EngineError.h"
#include "FileReader.h"
#include "TagBounds.h"

#include <QtEndian>

namespace {

const QByteArray kHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
const QByteArray kData = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
const QByteArray kExtension = QByteArray::fromHex("b503bf5f2ea9cf118ee300c00c205365");
const QByteArray kDescription = QByteArray::fromHex("3326b2758e66cf11a6d900aa0062ce6c");
const QByteArray kExtendedDescription = QByteArray::fromHex("40a4d0d207e3d21197f000a0c95ea850");
const QByteArray kMetadata = QByteArray::fromHex("eacbf8c5af5b77488467aa8c44fa4cca");
const QByteArray kMetadataLibrary = QByteArray::fromHex("941c23449894d149a1411d134e457054");

TEngineError Bad(const char* what) { return TEngineError(QStringLiteral("Invalid ASF header: %1").arg(QLatin1String(what))); }

// A cursor over one object's body that refuses to read past it.
class TBody {
public:
  TBody(const QByteArray& bytes, qint64 from, qint64 to) : FBytes(bytes), FPos(from), FEnd(to) {}
  quint64 Read(int size, const char* what) {
    Need(size, what);
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | uchar(FBytes.at(FPos + i));
    FPos += size;
    return value;
  }
  void Skip(quint64 size, const char* what) {
    Need(size, what);
    FPos += qint64(size);
  }
  qint64 Pos() const { return FPos; }
  qint64 Left() const { return FEnd - FPos; }

private:
  void Need(quint64 size, const char* what) const {
    if (size > quint64(FEnd - FPos)) throw Bad(what);
  }
  const QByteArray& FBytes;
  qint64 FPos, FEnd;
};

void CheckAttributes(const QByteArray& header, qint64 body, qint64 end, const QByteArray& guid) {
  TBody cursor(header, body, end);
  const quint64 count = cursor.Read(2, "an attribute count");
  for (quint64 i = 0; i < count; ++i) {
    if (guid == kExtendedDescription) {
      cursor.Skip(cursor.Read(2, "a name length"), "an attribute name");
      cursor.Read(2, "an attribute type");
      cursor.Skip(cursor.Read(2, "a value length"), "an attribute value");
    } else {  // metadata and metadata library records
      cursor.Read(4, "a record's language and stream");
      const quint64 name = cursor.Read(2, "a name length");
      cursor.Read(2, "a record type");
      const quint64 data = cursor.Read(4, "a data length");
      cursor.Skip(name, "a record name");
      cursor.Skip(data, "a record value");
    }
  }
}

void CheckObjects(const QByteArray& header, qint64 from, qint64 to, int depth) {
  for (qint64 pos = from; pos < to;) {
    if (to - pos < 24) throw Bad("an object is cut short");
    const QByteArray guid = header.mid(pos, 16);
    const quint64 size = qFromLittleEndian<quint64>(header.constData() + pos + 16);
    if (size < 24 || size > quint64(to - pos)) throw Bad("an object runs past its parent");
    const qint64 end = pos + qint64(size);
    if (guid == kExtension && depth == 0) {
      TBody cursor(header, pos + 24, end);
      cursor.Skip(18, "the header extension");
      const quint64 data = cursor.Read(4, "the header extension's size");
      if (data != quint64(cursor.Left())) throw Bad("the header extension's size");
      CheckObjects(header, cursor.Pos(), end, depth + 1);
    } else if (guid == kDescription) {
      TBody cursor(header, pos + 24, end);
      quint64 texts = 0;
      for (int i = 0; i < 5; ++i) texts += cursor.Read(2, "a description length");
      cursor.Skip(texts, "the content description's texts");
    } else if (guid == kExtendedDescription || guid == kMetadata || guid == kMetadataLibrary) {
      CheckAttributes(header, pos + 24, end, guid);
    }
    pos = end;
  }
}
}  // namespace

void CheckAsfObjects(TFileSource& file) {
  const QByteArray start = file.ReadAt(0, 30);
  if (start.size() < 30 || !start.startsWith(kHeader)) throw Bad("the header object is missing");
  const quint64 size = qFromLittleEndian<quint64>(start.constData() + 16);
  const quint32 count = qFromLittleEndian<quint32>(start.constData() + 24);
  if (size < 30 || size > quint64(file.Size())) throw Bad("the header runs past the file");
  TagBounds::CheckSize(qint64(size), kMaxAsfHeaderBytes, QStringLiteral("The ASF header"));
  if (count > (size - 30) / 24) throw Bad("more objects than the header holds");
  const QByteArray header = file.ReadAt(0, qint64(size));
  if (header.size() != qint64(size)) throw Bad("the header cannot be read");
  CheckObjects(header, 30, qint64(size), 0);
  const QByteArray data = file.ReadAt(qint64(size), 24);
  if (data.size() < 24 || !data.startsWith(kData)) throw Bad("the data object is not where the header ends");
  const quint64 dataSize = qFromLittleEndian<quint64>(data.constData() + 16);
  // A streamed file may leave the size 0; any other must lie inside the file.
  if (dataSize != 0 && (dataSize < 24 || dataSize > quint64(file.Size()) - size)) throw Bad("the data object runs past the file");
}
