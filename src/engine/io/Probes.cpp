#include "ApeFamily.h"
#include "AudioFile.h"

#include "FileReader.h"

#include <QtEndian>
#include <cstring>

// Each probe reads a few bytes at a fixed place; a short read means "no tag".

qint64 TAudioFile::ID3v1TagSize(TFileSource& stream) {
  std::memset(&Info.ID3v1Data, 0, sizeof Info.ID3v1Data);
  const qint64 size = Info.FileSize;
  char bytes[sizeof Info.ID3v1Data];
  if (!stream.PeekExactly(size - qint64(sizeof bytes), bytes, sizeof bytes)) return 0;
  // An APEv2 footer that ends the file leaves no room for an ID3v1 block behind it: "TAG" 128
  // bytes before the end is then part of the tag or of the audio.
  if (std::memcmp(bytes + sizeof bytes - 32, "APETAGEX", 8) == 0) return 0;
  std::memcpy(&Info.ID3v1Data, bytes, sizeof Info.ID3v1Data);
  return std::memcmp(Info.ID3v1Data.ID, "TAG", 3) == 0 ? 128 : 0;
}

qint64 TAudioFile::APEFooterSize(TFileSource& stream) {
  return APEFooterTagSize(stream, Info.FileSize - Info.ID3v1Size);
}

qint64 TAudioFile::ID3v2TagSize(TFileSource& stream) {
  uchar header[10];
  if (!stream.PeekExactly(0, reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, "ID3", 3) != 0)
    return 0;
  // The size bytes are not masked to seven bits; the file-size check below keeps a bogus value
  // harmless.
  qint64 size = (qint64(header[6]) << 21) + (qint64(header[7]) << 14) + (qint64(header[8]) << 7) +
                header[9] + 10;
  if (header[5] & 0x10) size += 10;
  return size > Info.FileSize ? 0 : size;
}

void TAudioFile::RunTagProbes(TFileSource& stream, bool id3v2, bool ape) {
  Info.FileSize = stream.Size();
  if (id3v2) {
    Info.ID3v2Size = ID3v2TagSize(stream);
    Info.ID3v2exist = Info.ID3v2Size > 0;
  }
  Info.ID3v1Size = ID3v1TagSize(stream);  // before the APEv2 probe, which looks in front of it
  Info.ID3v1exist = Info.ID3v1Size > 0;
  if (ape) {
    Info.APEsize = APEFooterSize(stream);
    Info.APEexist = Info.APEsize > 0;
  }
}
