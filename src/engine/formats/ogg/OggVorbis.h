#pragma once

#include "FormatHandler.h"
#include "OggLayout.h"
#include "TagSlots.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct FileInfo;
class TOggPacketReader;

// Ogg Vorbis: the identification header, the comment header with its pictures, the play time
// from the last granule position, and saving through a rewrite of the header pages. What it read
// of the header pages (Layout) starts afresh with each analysis.
class TOggVorbis : public TFormatHandler {
public:
  explicit TOggVorbis(TAudioFile& engine);

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;
  bool SaveTags(TFileSource& file, TWriteTarget& target) override;
  bool RemoveTag(TFileSource& file, TWriteTarget& target) override;
  bool HashPayload(TFileSource& file) override;

  const TOggLayout& Layout() const { return Ogg; }

private:
  void ReadOggHeaders(TFileSource& file, TOggPacketReader& packets);
  qsizetype ReadOggComments(const QByteArray& body);
  void ReadLegacyCovers(const QList<QByteArray>& covers, const QList<QByteArray>& mimes, const QList<qsizetype>& places);
  // `place`: how many stored comments came before the picture's.
  void ReadOggPicture(const QByteArray& structure, const QList<QByteArray>& stored, const QString& name, qsizetype place);
  qint64 FindLastGranule(TFileSource& file);
  void SetOggDurationAndBitRate(qint32 nominal, qint32 maximum, qint32 minimum);
  void ExtractOggCover();
  QByteArray BuildOggCommentPacket(const TTagSlots& shown);
  void RebuildOggFile(TFileSource& original, TWriteTarget& target, const QByteArray& commentPacket);

  TAudioFile& F;
  FileInfo& Info;
  TOggLayout Ogg;
};
