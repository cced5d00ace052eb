#pragma once

#include "BlockRef.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

#pragma pack(push, 1)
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
#pragma pack(pop)
static_assert(sizeof(APEheader) == 32);

// An APEv2 tag in front of the one read: where it begins and ends, its size as its footer gives
// it (items plus footer) and its item count.
struct TApeTagRegion {
  qint64 Start = 0;
  qint64 End = 0;
  qint64 Size = 0;
  int Fields = 0;
};

// The APEv2 tag at the end of a Monkey's Audio, WavPack, Musepack or AAC file (or an MP3's), as
// TApeTag read it.
struct TApeTagLayout {
  APEheader Footer = {};
  qint64 TagStartPos = 0;
  qint64 StreamHeaderEnd = 0;  // no tag may start before it
  bool Version1 = false;       // the tag read is version 1.0: a save writes 2.0
  std::vector<TBlockRef> Pictures;  // every "Cover Art" item as stored, kept with KeepImage
  qsizetype FirstPicture = 0;       // the index of Pictures[0] in FileInfo::Pictures (an MP3's ID3 pictures come first)
  // Tags other taggers left in front of the one read, the nearest first, or why they cannot be
  // read (then none is listed).
  std::vector<TApeTagRegion> EarlierTags;  // why they cannot be read: FileInfo::Interop
};

// The items of a new APEv2 tag, laid out, how many they are and their keys.
struct TApeItems {
  QByteArray Bytes;
  quint32 Count = 0;
  QStringList Keys;
};

