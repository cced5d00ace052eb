#pragma once

#include "EngineError.h"
#include "NativeFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <memory>

// Up to count bytes at pos of the descriptor into data, through interruptions; the number read,
// -1 (errno) when the first read fails.
qint64 ReadAllAt(int fd, char* data, qint64 count, qint64 pos);

// Raises "... is a folder" or "... is not a regular file" unless `fd` is a regular file. The
// user's files are opened with O_NONBLOCK, so that a FIFO or a device in a file's place neither
// blocks the open nor is read: this check refuses it right after.
void RequireRegularFile(int fd, const QString& fileName);

// A picture file's bytes, at most maxSize of them; raises "Cannot open picture file ..." or why.
QByteArray ReadPictureFile(const QString& fileName, qint64 maxSize);

// An audio file open for reading at explicit positions (pread: no shared file offset, so that
// several readers of one descriptor never disturb each other). Its first 16 KiB and last 160
// bytes, where headers and tags live, are read once and served from memory: a bulk read of a
// library then costs a handful of system calls per file.
class TFileSource {
public:
  // Opens the name for reading; raises "Cannot open ..." with the system's reason.
  explicit TFileSource(const QString& fileName);
  // Reads a descriptor that the caller holds open for at least as long as this lives.
  TFileSource(int fd, QString fileName);
  // The same, all of it at once: every read is served from memory, the content as it was then.
  enum TWhole { Whole };
  TFileSource(int fd, QString fileName, TWhole);
  ~TFileSource();
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  const QString& FileName() const { return FName; }
  int Descriptor() const { return FFd; }
  qint64 Size() const { return FSize; }
  // Up to count bytes at pos; fewer at the end of the file.
  QByteArray ReadAt(qint64 pos, qint64 count);
  // Up to count bytes at pos into data; the number read, -1 on an error.
  qint64 ReadInto(qint64 pos, char* data, qint64 count);
  // As ReadInto, from memory when the first or last bytes hold the range: for the many small
  // headers a walk over a file's structure reads.
  qint64 Peek(qint64 pos, char* data, qint64 count);
  // All count bytes at pos as Peek gives them, or false: the fixed-size probes of every read put
  // them on the stack instead of into a QByteArray each.
  bool PeekExactly(qint64 pos, char* data, qint64 count) { return count > 0 && Peek(pos, data, count) == count; }
  // A whole read's bytes [pos, pos + count), fewer at the end, without a copy; a view without
  // data for a source that is not whole. It lasts as long as the source, until a reload.
  QByteArrayView Held(qint64 pos, qint64 count) const {
    if (!FWhole) return {};
    count = pos < 0 || pos >= FSize ? 0 : std::min(count, FSize - pos);
    return {FHead.constData() + (count > 0 ? pos : 0), std::max<qint64>(count, 0)};
  }
  // The file as a random-access device with a position of its own, for readers that take one.
  QIODevice& Device();
  // After a write through the descriptor, or when it is another descriptor now (the file that
  // replaced the old one): what is served from memory is read again.
  void Reload(int fd);

private:
  void Load();

  QString FName;
  int FFd = -1;
  bool FOwned = false;
  qint64 FSize = 0;
  QByteArray FHead;
  qint64 FTailPos = 0;
  QByteArray FTail;
  bool FWhole = false;  // FHead is the whole content
  std::unique_ptr<QIODevice> FDevice;
};

// Reads a region [begin, end) of a file. Every read is checked against the region's end, so a
// length or count taken from the file can never read past its structure or allocate beyond it.
class TFileReader {
public:
  TFileReader(TFileSource& source, qint64 begin, qint64 end, QString region);

  qint64 Pos() const { return FPos; }
  qint64 End() const { return FEnd; }
  qint64 Remaining() const { return FEnd - FPos; }
  void Seek(qint64 pos);
  void Skip(qint64 count, const char* what);

  QByteArray Read(qint64 count, const char* what);
  quint32 ReadU32BE(const char* what);
  quint32 ReadU32LE(const char* what);

private:
  void Need(qint64 count, const char* what) const;
  // count bytes into data, checked as Read checks them, without a buffer on the heap.
  void ReadInto(char* data, qint64 count, const char* what);

  TFileSource& FSource;
  qint64 FPos;
  qint64 FEnd;
  QString FRegion;
};

// The same checks over bytes already in memory.
class TByteCursor {
public:
  TByteCursor(const QByteArray& bytes, QString region) : FBytes(bytes), FRegion(std::move(region)) {}

  qsizetype Pos() const { return FPos; }
  qsizetype Remaining() const { return FBytes.size() - FPos; }
  QByteArray Read(qint64 count, const char* what);
  void Skip(qint64 count, const char* what);
  quint8 ReadU8(const char* what);
  quint32 ReadU32LE(const char* what);
  quint32 ReadU32BE(const char* what);

private:
  void Need(qint64 count, const char* what) const;

  const QByteArray& FBytes;
  qsizetype FPos = 0;
  QString FRegion;
};

quint32 BigEndian24(const char* bytes);
void AppendBigEndian24(QByteArray& out, quint32 value);
void AppendBigEndian32(QByteArray& out, quint32 value);
void AppendLittleEndian32(QByteArray& out, quint32 value);
