#pragma once

#include "EngineError.h"
#include "FileInfo.h"

#include <QByteArray>
#include <QString>

// The picture structure of FLAC's PICTURE block, which Ogg Vorbis carries in a
// METADATA_BLOCK_PICTURE comment (big-endian): type, MIME type, description, width, height,
// depth, colours, data length, data.

constexpr quint32 kFrontCoverPicture = 3;

struct TPictureHeader {
  quint32 Type = 0;
  QString Mime;  // trimmed
  QString Description;
  quint32 DataLength = 0;
};

// Reads the fields before the data from any reader with ReadU32BE, Read and Skip (a file region
// or bytes in memory), checks that the data lies inside, and leaves the reader at the data.
template <typename Reader>
TPictureHeader ReadPictureHeader(Reader& reader) {
  TPictureHeader header;
  header.Type = reader.ReadU32BE("the picture type");
  const quint32 mimeLength = reader.ReadU32BE("the MIME length");
  header.Mime = QString::fromUtf8(reader.Read(mimeLength, "the MIME type")).trimmed();
  header.Description = QString::fromUtf8(reader.Read(reader.ReadU32BE("the description length"), "the description"));
  reader.Skip(16, "the picture dimensions");
  header.DataLength = reader.ReadU32BE("the picture length");
  if (header.DataLength > reader.Remaining()) reader.Skip(header.DataLength, "the picture data");  // raises
  return header;
}

// Whether a readable picture of this type should become the cover shown: by CoverRank, the
// front cover before a picture of type "Other" before any other; among equals the last one.
bool TakesCoverPlace(const TCoverRef& current, quint32 pictureType);

// The structure for a picture file as the front cover, with the registered MIME type of its
// extension. maxLength bounds the whole structure.
QByteArray BuildPictureStructure(const QString& pictureFile, qint64 maxLength);
// The structure for image bytes as the front cover.
QByteArray FrontCoverStructure(const QByteArray& mime, const QByteArray& data);

// The structure for image bytes of any picture type, with their description.
QByteArray PictureStructure(quint32 type, const QByteArray& mime, const QString& description, const QByteArray& data);
