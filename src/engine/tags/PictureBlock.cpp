/*
 * Builds the FLAC-style picture structure from image bytes or a picture file, and decides by
 * CoverRank which picture becomes the cover.
 */
#include "PictureBlock.h"

#include "FileReader.h"
#include "PictureList.h"
#include "UnitRoutines.h"

bool TakesCoverPlace(const TCoverRef& current, quint32 pictureType) {
  // Equal rank also wins, so among pictures of one rank the last one read takes the place.
  return !current.Found || CoverRank(int(pictureType)) >= CoverRank(current.PictureType);
}

QByteArray BuildPictureStructure(const QString& pictureFile, qint64 maxLength) {
  const QByteArray mime = MimeTypeFromExt(pictureFile).toUtf8();
  // The 32 bytes of fixed fields and the MIME text are taken off maxLength, which leaves the rest
  // for image data because the description is empty.
  return FrontCoverStructure(mime, ReadPictureFile(pictureFile, maxLength - mime.size() - 32));
}

QByteArray FrontCoverStructure(const QByteArray& mime, const QByteArray& data) {
  return PictureStructure(kFrontCoverPicture, mime, QString(), data);
}

QByteArray PictureStructure(quint32 type, const QByteArray& mime, const QString& description, const QByteArray& data) {
  const QByteArray text = description.toUtf8();
  QByteArray body;
  body.reserve(32 + mime.size() + text.size() + data.size());
  AppendBigEndian32(body, type);
  AppendBigEndian32(body, quint32(mime.size()));
  body.append(mime);
  AppendBigEndian32(body, quint32(text.size()));
  body.append(text);
  body.append(QByteArray(16, '\0'));  // width, height, depth, colours: unknown
  AppendBigEndian32(body, quint32(data.size()));
  body.append(data);
  return body;
}
