#pragma once

#include "ApeLayout.h"
#include "FlacLayout.h"
#include "Id3Tags.h"
#include "OggLayout.h"
#include "TagSlots.h"

#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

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

// The working record of one analysis: what every format's analysis gives, and a nested record
// for each container family, which only that family's handlers touch. Sizes and positions are
// 64-bit so files past 2 GiB are measured correctly.
struct FileInfo {
  qint64 FileSize = 0;
  QString MP4fileType;
  double Duration = 0;
  QString Version;
  QString Encoder;
  int Bps = 0;
  double BitRate = 0;
  bool BitRateVBR = false;
  int SampleRate = 0;
  qint64 Samples = 0;
  quint8 ChannelModeID = 0;
  QString ChannelMode;
  int Channels = 0;
  double Ratio = 0;

  bool ID3v2exist = false;
  qint64 ID3v2Size = 0;
  bool ID3v1exist = false;
  qint64 ID3v1Size = 0;
  bool APEexist = false;
  qint64 APEsize = 0;
  ID3V1tag ID3v1Data = {};
  ID3Tags ID3Tag;  // MP3, True Audio, and the APE family's ID3v2-only files

  Tags Tag;
  bool NsTagsExist = false;
  NsTags NsTag;
  QList<QPair<QString, QString>> NsAll;  // every non-standard item, also those past the 20
  QList<TStoredItem> StoredItems;                // Vorbis comments or APEv2 text items in file order
  std::array<QString, TagSlotCount> ItemNames;   // the name whose values a field shows
  std::array<int, TagSlotCount> ItemSource{};      // MP4, WMA: which of a field's items it was read from
  TCoverRef Cover;

  TFlacLayout Flac;
  TOggLayout Ogg;
  TApeTagLayout Ape;
  TCodecHeader Codec;  // Monkey's Audio, WavPack, Musepack, AAC
};
