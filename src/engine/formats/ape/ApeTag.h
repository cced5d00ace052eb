#pragma once

#include "ApeLayout.h"
#include "TagSlots.h"

#include <QByteArray>
#include <QString>
#include <optional>

class TAudioFile;
class TFileSource;
struct FileInfo;

// The APEv2 tag at the end of a Monkey's Audio, WavPack, Musepack or AAC file: the footer check,
// reading the items, building a new tag, and writing or cutting it without touching the audio.
// The family's handlers share it (TApeFamilyHandler); MP3 and True Audio reach the tag that gain
// tools and ffmpeg leave behind their streams through ReadTrailingAPETag and TrailingAPETagAfterSave.
class TApeTag {
public:
  explicit TApeTag(TAudioFile& engine);

  // The family's: the tag behind a stream header that ends at `streamHeaderEnd`, checked and read.
  void CheckAPEFooter(TFileSource& file, qint64 streamHeaderEnd);
  void SetAPETagTexts(const QString& fileName);
  bool SaveAPETags(const QString& fileName);  // SaveMonkeyTags, SaveWavPackTags, SaveMPCTags, SaveAACTags
  bool RemoveAPETag(const QString& fileName);
  bool HashAPEPayload(const QString& fileName);

  // The APEv2 tag behind an MP3 or True Audio stream (gain tools, ffmpeg): read as the APE
  // family's, for the fields the ID3v2 tag lacks; one that cannot be read is passed over.
  void ReadTrailingAPETag(TFileSource& file);
  // That tag after a save of its fields (`wanted` against `shown`, as read from all its tags):
  // the APEv2 copy of a changed field takes the new value, a replaced or removed cover takes its
  // APEv2 pictures along, every other item stays as stored. None when nothing in the tag changes;
  // empty when no item is left.
  std::optional<QByteArray> TrailingAPETagAfterSave(TFileSource& file, const TTagSlots& shown, const TTagSlots& wanted);
  // The cover the tag gave (Info.Cover) into the temporary folder, for the one shown.
  void ExtractAPECover(const QString& fileName);
  qint64 TagStart() const { return Ape.TagStartPos; }  // where a new tag replaces it

private:
  void LocateAPETag(TFileSource& file);  // reads and checks the footer
  void FindEarlierAPETags(TFileSource& file);  // Ape.EarlierTags, or why they cannot be read
  void TakeID3v1BlockInFront(TFileSource& file);  // of the APEv2 tag
  void ReadAPEItems(TFileSource& file);
  void ReadAPEPicture(TFileSource& file, const QString& key, qint64 valuePos, qint64 length);
  // A Monkey's Audio, Musepack, WavPack or AAC file whose only tag is an ID3v2 tag at its start (as
  // radio and web rips have): that tag is shown and written, as for MP3, instead of an APEv2
  // tag added beside it. With an APEv2 tag too, the APEv2 tag is the one.
  bool KeepsID3v2Only() const;
  void SetID3TagTexts(const QString& fileName);
  // A new tag's items: the stored ones laid out with the wanted fields, a new cover, then the
  // pictures the save keeps, byte for byte.
  TApeItems BuildAPEItems(TFileSource& file, const TTagSlots& shown, const TTagSlots& wanted, bool preserve,
                          const QString& newCover);
  QByteArray BuildAPETag(TFileSource& file, const TTagSlots& shown);
  // `check --fix` for two APEv2 tags: the items only the earlier tags hold join the new tag,
  // which then starts where the first of them did.
  void MergeEarlierAPETags(TFileSource& file, TApeItems& items);
  void RewriteAPETag(TFileSource& original, const QByteArray& tag);
  void TruncateAtTag(qint64 position);

  TAudioFile& F;
  FileInfo& Info;
  TApeTagLayout Ape;
};
