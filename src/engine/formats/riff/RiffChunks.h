#pragma once

// RIFF WAVE and RF64 as Tagwright reads and writes them itself: the chunk list, the LIST INFO
// texts, the "id3 " chunk's bytes, and the rewrite that replaces only those two chunks and
// keeps every other chunk, in its place and byte for byte.
#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

class TFileSource;
class TWriteTarget;

struct TRiffChunk {
  QByteArray Id;      // as stored: "id3 " stays "id3 ", "ID3 " stays "ID3 "
  qint64 Pos = 0;     // of the chunk header
  qint64 Size = 0;    // of the body; RF64's data chunk takes it from ds64
  qint64 End = 0;     // after the body and its pad byte, at most the end of the file
};

// A file's layout: the format, the data chunk, and every chunk in file order.
struct TWavLayout {
  bool Rf64 = false;
  bool Streamed = false;  // RIFF or data size is a placeholder; the data runs to the end of the file
  int Format = 0, Channels = 0, Bits = 0;
  qint64 SampleRate = 0, ByteRate = 0;
  qint64 DataSizePos = 0, DataPos = 0, DataLength = 0;
  std::vector<TRiffChunk> Chunks;
  int Ds64 = -1, Data = -1, Info = -1, ID3 = -1;  // indexes into Chunks; -1 when absent
};
TWavLayout ReadWavLayout(TFileSource& file);
// The data chunk's contents (position, length): the audio payload.
std::pair<qint64, qint64> WavDataChunk(TFileSource& file);

// A LIST INFO text as stored: its identifier, its text, and its bytes (header, text, pad byte),
// which a save writes back unchanged while the text is not changed.
struct TInfoItem {
  QByteArray Id;
  QString Text;
  QByteArray Stored;
};
// The LIST INFO chunk's items; bytes a damaged item leaves are kept as one item without id.
QList<TInfoItem> ReadInfoItems(TFileSource& file, const TRiffChunk& list);

// What a save puts in place of the LIST INFO and "id3 " chunks: nothing removes the chunk, a
// chunk the file lacks is added at the end. Every other chunk is copied as it is; the RIFF size,
// RF64's ds64 sizes and a streamed data size are set to the real ones, and the data chunk of the
// new file is compared with the old one's before it replaces the file.
struct TWavChanges {
  QList<TInfoItem> Info;  // empty: no LIST INFO chunk
  bool KeepID3 = true;    // the "id3 " chunk as it is
  QByteArray ID3Body;     // else its new body; empty removes it
};
void RewriteWav(TWriteTarget& target, const TWavLayout& layout, const TWavChanges& changes);

// What the library holds of the WAV file it analysed.
struct TWavState {
  TWavLayout Layout;
  QList<TInfoItem> Info;
  QString Format;         // of the format chunk, by name
  QByteArray ID3Frames;   // the "id3 " chunk's frames as a save renders them unchanged
  bool StripID3 = false;  // the next save removes the "id3 " chunk
};
