#pragma once

#include "Id3Tags.h"
#include "TagItem.h"
#include "TagSlots.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

struct Tags {
  char ID[8] = {};
  int Fields = 0;
  TTagSlots FieldData;
};

constexpr int MaxNsTags = 20;  // how many the text list NsTaglist holds

// A named tag item as stored (a Vorbis comment, an APEv2 item): its name, its values as the
// editor shows them, and its bytes, which a save writes back unchanged when the user left its
// field alone.
struct TStoredItem {
  QString Name, Value;
  QByteArray Stored;
  bool Field = true;  // false: an APEv2 binary or external-reference item, which no field shows
};

// Where the front cover's bytes lie in the file; the reader extracts them only on request.
struct TCoverRef {
  QString Mime;
  qint64 DataPos = 0;
  qint64 DataLength = 0;
  bool Found = false;
  int PictureType = 0;
  QByteArray Data;  // Ogg Vorbis: the bytes themselves, decoded from their comment
  QString Description;  // APEv2: the picture's file name (none when the value is the image alone)
  qsizetype Item = -1;  // its entry in FileInfo::Pictures
};

// A picture as the file stores it, for the non-standard list and for the cover operations.
struct TPictureItem {
  QString Name;   // its key, block or frame
  int Type = -1;  // the ID3v2/FLAC picture type (3 the front cover); -1 where the format has none
  QString Mime;
  qint64 Size = 0;  // of the image data
  int Width = 0, Height = 0;  // in pixels, from the image's header; 0 where unknown
};

// A field that a file holds in two places with two values (WAV's INFO list and id3 chunk, an ASF
// attribute in two header objects): players differ in which one they show.
struct TFieldCopies {
  QString Field;        // as the editor names it ("Title") or as the file does ("WM/Genre")
  QStringList Values;   // one per place, in the order of Places
  QStringList Places;
};

// What other programs left that players read in different ways, for the checker (Interop.h).
struct TInteropSigns {
  int LeadingID3v2Tags = 0;  // ID3v2 tags in a row at the start (MP3, True Audio)
  int CommentBlocks = 0;     // FLAC's Vorbis comment blocks
  int LegacyCovers = 0;      // Ogg pictures read from COVERART
  bool EarlierAPETag = false;  // an APEv2 tag ends right where the one read begins
  QString EarlierAPETagError;  // why that tag cannot be read; empty when it can
  bool TrailingAPEPictures = false;  // the APEv2 tag behind an MP3 or True Audio stream holds pictures
  QList<TFieldCopies> FieldCopies;
};

// The working record of one analysis: what every format's analysis gives, and a nested record
// for each container family, which only that family's handlers touch. Sizes and positions are
// 64-bit so files past 2 GiB are measured correctly.
struct FileInfo {
  qint64 FileSize = 0;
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
  QList<TNsItem> NsAll;  // every item no field shows (NonStandardItems.h)
  QList<TPictureItem> Pictures;  // every picture, in the order of the format's own list (PictureList.h)
  QList<TStoredItem> StoredItems;                // Vorbis comments or APEv2 items in file order
  std::array<QString, TagSlotCount> ItemNames;   // the name whose values a field shows
  std::array<QString, TagSlotCount> TotalNames;  // Vorbis comments: the name a number's total was read from
  TCoverRef Cover;
  TInteropSigns Interop;

};
