#pragma once

#include "AudioFile.h"
#include "FormatHandler.h"
#include "Id3TagSet.h"

// The base of the handlers whose stream carries the ID3 tag set (MP3, True Audio): the save, the
// removal and the payload hash are the tag set's; each stream brings its own analysis and texts.
class TID3TaggedHandler : public TFormatHandler {
public:
  explicit TID3TaggedHandler(TAudioFile& engine) : F(engine), Info(engine.Info), ID3(engine) {}

  bool SaveTags(TFileSource&, TWriteTarget&) override { return ID3.SaveMP3Tags(); }
  bool RemoveTag(TFileSource&, TWriteTarget&) override { return ID3.RemoveID3AndAPETags(); }
  bool HashPayload(TFileSource&) override { return ID3.HashID3Payload(); }

protected:
  TAudioFile& F;
  FileInfo& Info;
  TID3TagSet ID3;
};
