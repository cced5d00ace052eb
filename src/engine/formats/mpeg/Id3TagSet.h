#pragma once

#include "TagSlots.h"

#include <QString>
#include <memory>
#include <vector>

class TApeTag;
class TAudioFile;
class TID3v2Tag;
struct FileInfo;

// The ID3 tags around a stream: the ID3v2 tag the library loaded, the ID3v1 block and an APEv2
// tag behind the stream (gain tools, ffmpeg), read into Info.ID3Tag and written back frame by
// frame. MP3 and True Audio own one; a file of the APE family whose only tag is an ID3v2 tag,
// and WAV's "id3 " chunk, go through one for that tag.
class TID3TagSet {
public:
  explicit TID3TagSet(TAudioFile& engine);
  ~TID3TagSet();

  bool ReadID3Tags();  // ID3v2 frames, then what a trailing APEv2 tag and the ID3v1 block add
  bool ReadID3v2Frames();  // into Info.ID3Tag.FromV2
  void ReadID3Cover();
  bool SaveShownID3Tags();  // after the analysis
  // The loaded ID3v2 tag's frames take the fields of Info.ID3Tag.FieldData; a field the user left
  // as read (`shown`) keeps its frames exactly as they were.
  void ChangeID3v2Frames(const TTagSlots& shown);
  void NoteDroppedID3Frames();
  // MP3's save, removal and hash, which True Audio shares.
  bool SaveMP3Tags();
  bool RemoveID3AndAPETags();
  bool HashID3Payload();

private:
  void ListID3Frames(const TID3v2Tag& tag, const std::vector<bool>& shown);  // those no field shows
  bool ExtractFrontCover(const TID3v2Tag& tag);
  void MendID3Tags(TTagSlots& shown);  // the fixes of `check --fix` that change the tags around the stream
  bool WriteID3Tags(const TTagSlots& shown);
  bool WritesID3v24() const;  // the version a save writes
  void SetReleaseDate(const QString& released);

  TAudioFile& F;
  FileInfo& Info;
  std::unique_ptr<TApeTag> TrailingAPE;  // as the last analysis read it
};
