#include "PictureBlock.h"

#include "FileReader.h"
#include "PictureList.h"
#include "UnitRoutines.h"

bool TakesCoverPlace(const TCoverRef& current, quint32 pictureType) {
  return !current.Found || CoverRank(int(pictureType)) >= CoverRank(current.PictureType);
}

QByteArray BuildPictureStructure(const QString& pictureFile, qint64 maxLength) {
  const QByteArray mime = MimeTypeFromExt(pictureFile).toUtf8();
  return FrontCoverStructure(mime, ReadPictureFile(pictureFile, maxLength - mime.size() - 32));
}

QByteArray FrontCoverStructure(const QByteArray& mime, const QByteArray& data) {
  QByteArray body;
  body.reserve(32 + mime.size() + data.size());
  AppendBigEndian32(body, kFrontCoverPicture);
  AppendBigEndian32(body, quint32(mime.size()));
  body.append(mime);
  AppendBigEndian32(body, 0);         // description length
  body.append(QByteArray(16, '\0'));  // width, height, depth, colours: unknown
  AppendBigEndian32(body, quint32(data.size()));
  body.append(data);
  return body;
}
