#include "AudioFile.h"

#include <QIODevice>
#include <QtEndian>
#include <cstring>

// Each probe reads a few bytes at a fixed place; a short read means "no tag".

qint64 TAudioFile::ID3v1TagSize(QIODevice& stream) {
  std::memset(&Info.ID3v1Data, 0, sizeof Info.ID3v1Data);
  const qint64 size = stream.size();
  if (size < qint64(sizeof Info.ID3v1Data) || !stream.seek(size - qint64(sizeof Info.ID3v1Data)))
    return 0;
  if (stream.read(reinterpret_cast<char*>(&Info.ID3v1Data), sizeof Info.ID3v1Data) !=
      qint64(sizeof Info.ID3v1Data))
    return 0;
  return std::memcmp(Info.ID3v1Data.ID, "TAG", 3) == 0 ? 128 : 0;
}

qint64 TAudioFile::APEFooterSize(QIODevice& stream) {
  std::memset(&Info.Footer, 0, sizeof Info.Footer);
  const qint64 at = stream.size() - Info.ID3v1Size - qint64(sizeof Info.Footer);
  if (at < 0 || !stream.seek(at)) return 0;
  if (stream.read(reinterpret_cast<char*>(&Info.Footer), sizeof Info.Footer) != qint64(sizeof Info.Footer))
    return 0;
  if (std::memcmp(Info.Footer.ID, "APETAGEX", 8) != 0) return 0;
  const qint64 size = qFromLittleEndian(quint32(Info.Footer.Size));
  return Info.Footer.Flags.Flag4 == 0x80 ? size + 32 : size;
}

qint64 TAudioFile::ID3v2TagSize(QIODevice& stream) {
  uchar header[10];
  if (!stream.seek(0) || stream.read(reinterpret_cast<char*>(header), 10) != 10) return 0;
  if (std::memcmp(header, "ID3", 3) != 0) return 0;
  // The size bytes are taken whole, as the original reader did; the file-size check below
  // keeps a bogus value harmless.
  qint64 size = (qint64(header[6]) << 21) + (qint64(header[7]) << 14) + (qint64(header[8]) << 7) +
                header[9] + 10;
  if (header[5] & 0x10) size += 10;
  return size > stream.size() ? 0 : size;
}
