#pragma once

#include "EngineError.h"
#include "NativeFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Opens a file for reading; a failure raises the system's reason.
void OpenForReading(TFile& file);

// A picture file's bytes, at most maxSize of them; raises "Cannot open picture file ..." or why.
QByteArray ReadPictureFile(const QString& fileName, qint64 maxSize);

// An audio file open for reading at explicit positions. Its first 64 KiB and last 160 bytes,
// where headers and tags live, are read once and served from memory: a bulk read of a library
// then costs a handful of system calls per file.
class TFileSource {
public:
  explicit TFileSource(const QString& fileName);
  qint64 Size() const { return FSize; }
  // Up to count bytes at pos; fewer at the end of the file.
  QByteArray ReadAt(qint64 pos, qint64 count);
  QFile& File() { return FFile; }

private:
  TFile FFile;
  qint64 FSize = 0;
  QByteArray FHead;
  qint64 FTailPos = 0;
  QByteArray FTail;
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
