#pragma once

#include "TagSlots.h"

#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// On-disk records, packed exactly as the files store them (little-endian fields).
#pragma pack(push, 1)
struct OggHeader {
  char ID[4];
  quint8 StreamVersion;
  quint8 TypeFlag;
  qint64 AbsolutePosition;
  qint32 Serial;
  qint32 PageNumber;
  qint32 Checksum;
  quint8 Segments;
  quint8 LacingValues[255];
};
static_assert(sizeof(OggHeader) == 282);

struct APEflags {
  quint8 Flag1;
  quint8 Flag23[2];
  quint8 Flag4;  // bit 0x80: a header precedes the items; the other bits mean nothing in a footer
};

struct APEheader {
  char ID[8];
  qint32 Version;
  qint32 Size;    // items plus footer
  qint32 Fields;  // item count
  APEflags Flags;
  quint8 Reserved[8];
};
static_assert(sizeof(APEheader) == 32);

struct ID3V1tag {
  char ID[3];
  char Data[125];
};
static_assert(sizeof(ID3V1tag) == 128);
#pragma pack(pop)

struct ID3Tags {
  TTagSlots FieldData;  // what the editor shows: the ID3v2 fields, completed from ID3v1
  TTagSlots FromV2;     // the ID3v2 tag's own: a save rewrites a frame only where the user's value differs
  bool HasComment = false, HasLyrics = false;
  QByteArray CommentLanguage, LyricsLanguage;  // of the frames the comment and lyrics came from
  QString LyricsDesc;
};

struct Tags {
  char ID[8] = {};
  int Fields = 0;
  TTagSlots FieldData;
};

constexpr int MaxNsTags = 20;

// Non-standard items, 1 to 20; the list ends at the first empty name.
struct NsTags {
  std::array<QString, MaxNsTags + 1> FieldName;
  std::array<QString, MaxNsTags + 1> FieldData;
};

// A named tag item as stored (a Vorbis comment, an APEv2 text item): its name, its values as
// the editor shows them, and its bytes, which a save writes back unchanged when the user left
// its field alone.
struct TStoredItem {
  QString Name, Value;
  QByteArray Stored;
};

// A metadata block located by the analysis: its start (header included) and whole length.
struct TBlockRef {
  int Type = 0;
  qint64 Pos = 0;
  qint64 Length = 0;
};

// Where the front cover's bytes lie in the file; the reader extracts them only on request.
struct TCoverRef {
  QString Mime;
  qint64 DataPos = 0;
  qint64 DataLength = 0;
  bool Found = false;
  int PictureType = 0;
  QByteArray Data;  // Ogg Vorbis: the bytes themselves, decoded from their comment
  QString Description;  // APEv2: the picture's file name, whose extension gives its type
};

// Ogg Vorbis: where the header packets lie and what a rewrite needs of them.
struct TOggLayout {
  quint32 Serial = 0;
  qint64 HeaderEnd = 0;            // after the page on which the setup header ends
  int HeaderPages = 0;             // pages holding the comment and setup headers
  bool AudioOnHeaderPage = false;  // a packet follows the setup header on its page
  QByteArray AudioRest;            // then: those packets' bytes on that page, as its own page would
                                   // hold them (flags, granule position, lacing; no sequence number)
  bool Multiplexed = false;        // other logical streams beside the Vorbis one: read, not written
  QByteArray Setup;                // the setup header, written back unchanged
  QList<QByteArray> Pictures;      // every picture structure found, kept with KeepImage
};

// The working record of one analysis. Sizes and positions are 64-bit so files past 2 GiB
// are measured correctly.
struct FileInfo {
  qint64 FileSize = 0;
  QString MP4fileType;
  double Duration = 0;
  QString Version;
  quint8 VersionB = 0;
  quint8 SubVersion = 0;
  QString Encoder;
  int Bps = 0;
  double BitRate = 0;
  int Bits = 0;
  int SampleRate = 0;
  qint64 Samples = 0;
  qint64 BlockSamples = 0;
  quint8 ChannelModeID = 0;
  QString ChannelMode;
  int Channels = 0;
  double Ratio = 0;
  quint8 ProfileID = 0;
  quint8 HeaderTypeID = 0;
  quint8 MPEGVersionID = 0;
  quint8 BitRateTypeID = 0;
  int TotalFrames = 0;
  qint16 VersionID = 0;
  long double TotalBlocks = 0;
  long double AvgBitRate = 0;
  qint16 CompressionLevel = 0;
  qint16 Flags = 0;
  int FinalFrameBlocks = 0;
  int BlocksPerFrame = 0;
  bool LastBlock = false;
  int BlockType = 0;
  int BlockLength = 0;
  qint64 MetaStartPos = 0;
  qint64 MetaEndPos = 0;
  qint64 AppStartPos = 0;
  int AppLength = 0;
  qint64 SeekStartPos = 0;
  int SeekLength = 0;
  qint64 CueStartPos = 0;
  int CueLength = 0;
  qint64 VorStartPos = 0;
  qint64 PicStartPos = 0;
  qint64 PadStartPos = 0;
  OggHeader FPage = {};
  OggHeader SPage = {};
  qint64 SPagePos = 0;
  int BitRateNominal = 0;
  bool BitRateVBR = false;
  qint64 TagStartPos = 0;
  qint64 StreamHeaderEnd = 0;  // APEv2 formats: no tag may start before it
  bool ApeVersion1 = false;    // the APE tag read is version 1.0: a save writes 2.0
  qint64 TagEndPos = 0;
  APEheader Footer = {};
  ID3V1tag ID3v1Data = {};
  ID3Tags ID3Tag;
  bool NsTagsExist = false;
  bool APEexist = false;
  qint64 APEsize = 0;
  bool ID3v2exist = false;
  qint64 ID3v2Size = 0;
  bool ID3v1exist = false;
  qint64 ID3v1Size = 0;
  Tags Tag;
  NsTags NsTag;
  QList<QPair<QString, QString>> NsAll;  // every non-standard item, also those past the 20
  QList<TStoredItem> StoredItems;                // Vorbis comments or APEv2 text items in file order
  std::array<QString, TagSlotCount> ItemNames;   // the name whose values a field shows
  std::array<int, TagSlotCount> ItemSource{};      // MP4, WMA: which of a field's items it was read from
  std::vector<TBlockRef> FlacBlocks;  // every block carried over on save, in file order
  TCoverRef Cover;
  TOggLayout Ogg;
  std::vector<TBlockRef> ApePictures;  // every APEv2 "Cover Art" item as stored, kept with KeepImage
};
