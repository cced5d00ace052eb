#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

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
#pragma pack(pop)
static_assert(sizeof(OggHeader) == 282);

// Ogg Vorbis: where the header packets lie and what a rewrite needs of them.
struct TOggLayout {
  OggHeader FPage = {};  // the identification header's page
  OggHeader SPage = {};  // the page on which the comment header starts
  qint64 SPagePos = 0;
  int BitRateNominal = 0;
  qint64 TagStartPos = 0;  // the comment packet's body, after its 7-byte signature
  qint64 TagEndPos = 0;
  quint32 Serial = 0;
  qint64 HeaderEnd = 0;            // after the page on which the setup header ends
  int HeaderPages = 0;             // pages holding the comment and setup headers
  bool AudioOnHeaderPage = false;  // a packet follows the setup header on its page
  QByteArray AudioRest;            // then: those packets' bytes on that page, as its own page would
                                   // hold them (flags, granule position, lacing; no sequence number)
  QByteArray Setup;                // the setup header, written back unchanged
  QList<QByteArray> Pictures;      // every picture structure found, kept with KeepImage
  QList<QList<QByteArray>> PictureComments;  // the comments each came in, as a save writes them back
  QList<qsizetype> PicturePlaces;  // for each: how many stored comments came before it, its place on save
  QList<QByteArray> UnreadPictures;  // picture comments that hold no readable structure, kept as they are
  QList<qsizetype> UnreadPicturePlaces;  // as PicturePlaces
};
