#include "FileReader.h"

#include <QtEndian>

void OpenForReading(TFile& file) {
  // Unbuffered: the readers ask for exactly the bytes they parse, a few small reads per file.
  if (!file.Open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    throw TEngineError(QStringLiteral("Cannot open \"%1\": %2").arg(DisplayFileName(file.fileName()), file.errorString()));
}

TFileSource::TFileSource(const QString& fileName) : FFile(fileName) {
  OpenForReading(FFile);
  FSize = FFile.size();
  FHead = FFile.read(std::min<qint64>(FSize, 64 * 1024));
  FTailPos = std::max<qint64>(FHead.size(), FSize - 160);
  if (FTailPos < FSize && FFile.seek(FTailPos)) FTail = FFile.read(FSize - FTailPos);
}

QByteArray TFileSource::ReadAt(qint64 pos, qint64 count) {
  if (pos < 0 || count <= 0 || pos >= FSize) return {};
  count = std::min(count, FSize - pos);  // no sum below can overflow now
  if (pos + count <= FHead.size()) return FHead.mid(pos, count);
  if (pos >= FTailPos && pos - FTailPos + count <= FTail.size()) return FTail.mid(pos - FTailPos, count);
  if (!FFile.seek(pos)) return {};
  return FFile.read(count);
}

QByteArray ReadPictureFile(const QString& fileName, qint64 maxSize) {
  TFile file(fileName);
  if (!file.Open(QIODevice::ReadOnly))
    throw TEngineError(QStringLiteral("Cannot open picture file \"%1\": %2").arg(fileName, file.errorString()));
  if (file.size() > maxSize)
    throw TEngineError(QStringLiteral("The picture \"%1\" (%2 bytes) is too large for the tag").arg(fileName).arg(file.size()));
  const QByteArray data = file.readAll();
  if (data.size() != file.size())
    throw TEngineError(QStringLiteral("Cannot read picture file \"%1\": %2").arg(fileName, file.errorString()));
  return data;
}

namespace {
QString PastEnd(const char* what, const QString& region) {
  return QStringLiteral("%1 runs past the end of %2").arg(QLatin1String(what), region);
}
}  // namespace

TFileReader::TFileReader(TFileSource& source, qint64 begin, qint64 end, QString region)
    : FSource(source), FPos(begin), FEnd(end), FRegion(std::move(region)) {}

void TFileReader::Need(qint64 count, const char* what) const {
  if (count < 0 || count > FEnd - FPos) throw TEngineError(PastEnd(what, FRegion));
}

void TFileReader::Seek(qint64 pos) {
  if (pos < 0 || pos > FEnd) throw TEngineError(PastEnd("a position", FRegion));
  FPos = pos;
}

void TFileReader::Skip(qint64 count, const char* what) {
  Need(count, what);
  FPos += count;
}

QByteArray TFileReader::Read(qint64 count, const char* what) {
  Need(count, what);
  QByteArray bytes = FSource.ReadAt(FPos, count);
  if (bytes.size() != count) throw TEngineError(PastEnd(what, FRegion));
  FPos += count;
  return bytes;
}

quint32 TFileReader::ReadU32BE(const char* what) {
  return qFromBigEndian<quint32>(Read(4, what).constData());
}

quint32 TFileReader::ReadU32LE(const char* what) {
  return qFromLittleEndian<quint32>(Read(4, what).constData());
}

void TByteCursor::Need(qint64 count, const char* what) const {
  if (count < 0 || count > Remaining()) throw TEngineError(PastEnd(what, FRegion));
}

QByteArray TByteCursor::Read(qint64 count, const char* what) {
  Need(count, what);
  QByteArray bytes = FBytes.mid(FPos, count);
  FPos += count;
  return bytes;
}

void TByteCursor::Skip(qint64 count, const char* what) {
  Need(count, what);
  FPos += count;
}

quint32 TByteCursor::ReadU32LE(const char* what) {
  Need(4, what);
  const quint32 value = qFromLittleEndian<quint32>(FBytes.constData() + FPos);
  FPos += 4;
  return value;
}

quint32 TByteCursor::ReadU32BE(const char* what) {
  Need(4, what);
  const quint32 value = qFromBigEndian<quint32>(FBytes.constData() + FPos);
  FPos += 4;
  return value;
}

quint32 BigEndian24(const char* bytes) {
  const auto* b = reinterpret_cast<const uchar*>(bytes);
  return (quint32(b[0]) << 16) | (quint32(b[1]) << 8) | b[2];
}

void AppendBigEndian24(QByteArray& out, quint32 value) {
  out.append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

void AppendBigEndian32(QByteArray& out, quint32 value) {
  out.append(char(value >> 24));
  AppendBigEndian24(out, value & 0xFFFFFF);
}

void AppendLittleEndian32(QByteArray& out, quint32 value) {
  out.append(char(value)).append(char(value >> 8)).append(char(value >> 16)).append(char(value >> 24));
}
