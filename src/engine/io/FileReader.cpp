/*
 * Reads audio files at explicit offsets. TFileSource caches the first 16 KiB and the last 160
 * bytes at Load and serves ranges lying wholly in either from memory; otherwise it reads the
 * descriptor through ReadAllAt. A Whole source holds all the content. TFileReader and TByteCursor
 * keep a position within a region and raise TEngineError before any read past its end. Small
 * helpers pack and unpack fixed-width integers.
 */
#include "FileReader.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Headers and small tags; 64 KiB cost a copy of bytes most formats never look at.
constexpr qint64 kHeadBytes = 16 * 1024;

// Reads a TFileSource as a stream, each read at the device's own position.
class TSourceDevice : public QIODevice {
public:
  // Unbuffered, every read goes straight to readData and so to FSource.
  explicit TSourceDevice(TFileSource& source) : FSource(source) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  qint64 size() const override { return FSource.Size(); }

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    // pos() is this device's own position; at or past the end readData returns 0, which QIODevice
    // takes as end of data.
    const qint64 count = std::min(maxSize, FSource.Size() - pos());
    return count <= 0 ? 0 : FSource.ReadInto(pos(), data, count);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  TFileSource& FSource;
};
}  // namespace

TFileSource::TFileSource(const QString& fileName) : FName(fileName), FOwned(true) {
  FFd = ::open(EncodeFileName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (FFd < 0)
    throw TEngineError(QStringLiteral("Cannot open \"%1\": %2").arg(DisplayFileName(fileName), SystemReason(errno)));
  try {
    RequireRegularFile(FFd, fileName);
  } catch (...) {
    ::close(FFd);
    throw;
  }
  Load();
}

TFileSource::TFileSource(int fd, QString fileName) : FName(std::move(fileName)), FFd(fd) { Load(); }

TFileSource::TFileSource(int fd, QString fileName, TWhole) : FName(std::move(fileName)), FFd(fd) {
  struct stat info {};
  qint64 got = -1;
  if (::fstat(FFd, &info) == 0) {
    FHead = QByteArray(qint64(info.st_size), Qt::Uninitialized);
    // FWhole is still false here, so ReadInto reads the descriptor rather than the buffer it is
    // filling.
    got = ReadInto(0, FHead.data(), FHead.size());
  }
  // All of it or nothing: a record made from part of a file would restore that part.
  if (got != FHead.size())
    throw TEngineError(QStringLiteral("Cannot read \"%1\": %2")
                           .arg(DisplayFileName(FName), got < 0 ? SystemReason(errno) : QStringLiteral("it ended early")));
  FSize = FTailPos = got;
  FWhole = true;
}

TFileSource::~TFileSource() {
  FDevice.reset();
  // The device refers to this source, so it goes first; only a descriptor this object opened is
  // closed.
  if (FOwned) ::close(FFd);
}

void TFileSource::Load() {
  struct stat info {};
  FSize = ::fstat(FFd, &info) == 0 ? qint64(info.st_size) : 0;
  // Clearing the cache and setting FTailPos to the size first makes the reads below go to the
  // descriptor, never to bytes cached before a reload.
  FHead = FTail = QByteArray();
  FTailPos = FSize;
  FHead = ReadAt(0, std::min<qint64>(FSize, kHeadBytes));
  // The tail starts after the head and at most 160 bytes before the end. For 20000 bytes the head
  // is 0..16383 and the tail 19840..19999; for 1000 bytes the head is everything and the tail
  // stays empty with FTailPos 1000.
  const qint64 tailPos = std::max<qint64>(FHead.size(), FSize - 160);
  if (tailPos < FSize) FTail = ReadAt(tailPos, FSize - tailPos);
  FTailPos = tailPos;
}

void TFileSource::Reload(int fd) {
  FWhole = false;
  if (FOwned && fd != FFd) ::close(FFd);
  // A new descriptor is owned only if it is the very one this source owned, so a caller's
  // descriptor is never closed here.
  FOwned = FOwned && fd == FFd;
  FFd = fd;
  Load();
  // The device's old position referred to the earlier content, so it restarts at 0.
  if (FDevice) FDevice->seek(0);
}

qint64 TFileSource::ReadInto(qint64 pos, char* data, qint64 count) {
  // A whole source answers from memory, giving the content as it was when read.
  if (FWhole) {
    const QByteArrayView held = Held(pos, count);
    if (!held.isEmpty()) std::memcpy(data, held.data(), size_t(held.size()));
    return held.size();
  }
  return ReadAllAt(FFd, data, count, pos);
}

qint64 ReadAllAt(int fd, char* data, qint64 count, qint64 pos) {
  qint64 done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, data + done, size_t(count - done), off_t(pos + done));
    // Interrupted reads retry; an error after some bytes returns those bytes, and a zero read at
    // end of file stops short.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? done : -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

qint64 TFileSource::Peek(qint64 pos, char* data, qint64 count) {
  if (pos < 0 || count <= 0 || pos >= FSize) return 0;
  count = std::min(count, FSize - pos);
  const auto copy = [&](const QByteArray& from, qint64 at) {
    std::memcpy(data, from.constData() + at, size_t(count));
    return count;
  };
  // A range that straddles the uncached middle, or lies only partly in the head, goes to ReadInto.
  if (pos + count <= FHead.size()) return copy(FHead, pos);
  if (pos >= FTailPos && pos - FTailPos + count <= FTail.size()) return copy(FTail, pos - FTailPos);
  return ReadInto(pos, data, count);
}

QByteArray TFileSource::ReadAt(qint64 pos, qint64 count) {
  if (pos < 0 || count <= 0 || pos >= FSize) return {};
  count = std::min(count, FSize - pos);  // no sum below can overflow now
  if (pos + count <= FHead.size()) return FHead.mid(pos, count);
  if (pos >= FTailPos && pos - FTailPos + count <= FTail.size()) return FTail.mid(pos - FTailPos, count);
  QByteArray bytes(count, Qt::Uninitialized);
  const qint64 got = ReadInto(pos, bytes.data(), count);
  // A failed read yields an empty array; callers compare the size.
  bytes.truncate(std::max<qint64>(got, 0));
  return bytes;
}

QIODevice& TFileSource::Device() {
  // Made on first use and kept, so its position carries over between calls.
  if (!FDevice) FDevice = std::make_unique<TSourceDevice>(*this);
  return *FDevice;
}

void RequireRegularFile(int fd, const QString& fileName) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    throw TEngineError(QStringLiteral("Cannot open \"%1\": %2").arg(DisplayFileName(fileName), SystemReason(errno)));
  if (S_ISDIR(info.st_mode)) throw TEngineError(QStringLiteral("\"%1\" is a folder").arg(DisplayFileName(fileName)));
  if (!S_ISREG(info.st_mode))
    throw TEngineError(QStringLiteral("\"%1\" is not a regular file").arg(DisplayFileName(fileName)));
}

QByteArray ReadPictureFile(const QString& fileName, qint64 maxSize) {
  TFile file(fileName);
  if (!file.Open(QIODevice::ReadOnly, O_NONBLOCK))
    throw TEngineError(QStringLiteral("Cannot open picture file \"%1\": %2").arg(fileName, file.errorString()));
  RequireRegularFile(file.handle(), fileName);
  // The size is checked before any read, so an oversized picture is never loaded.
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
  // Compared as count > FEnd - FPos, so a huge count taken from a file cannot overflow a sum; a
  // negative one is refused too.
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
  // The region may reach past the file's real end; a short read then raises the same error.
  if (bytes.size() != count) throw TEngineError(PastEnd(what, FRegion));
  FPos += count;
  return bytes;
}

void TFileReader::ReadInto(char* data, qint64 count, const char* what) {
  Need(count, what);
  if (FSource.Peek(FPos, data, count) != count) throw TEngineError(PastEnd(what, FRegion));
  FPos += count;
}

quint32 TFileReader::ReadU32BE(const char* what) {
  char bytes[4];
  ReadInto(bytes, 4, what);
  return qFromBigEndian<quint32>(bytes);
}

quint32 TFileReader::ReadU32LE(const char* what) {
  char bytes[4];
  ReadInto(bytes, 4, what);
  return qFromLittleEndian<quint32>(bytes);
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

quint8 TByteCursor::ReadU8(const char* what) {
  Need(1, what);
  return quint8(FBytes.at(FPos++));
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
  // Unsigned bytes keep a value of 0x80 or more from sign-extending into the higher bits.
  return (quint32(b[0]) << 16) | (quint32(b[1]) << 8) | b[2];
}

void AppendBigEndian24(QByteArray& out, quint32 value) {
  out.append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

void AppendBigEndian32(QByteArray& out, quint32 value) {
  out.append(char(value >> 24));
  // The top byte, then the low 24 bits: 0x01020304 appends 01 02 03 04.
  AppendBigEndian24(out, value & 0xFFFFFF);
}

void AppendLittleEndian32(QByteArray& out, quint32 value) {
  out.append(char(value)).append(char(value >> 8)).append(char(value >> 16)).append(char(value >> 24));
}
