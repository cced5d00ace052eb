#pragma once

#include "ApeTag.h"
#include "AudioFile.h"
#include "AudioFormat.h"
#include "FileReader.h"
#include "FormatHandler.h"

// What the APE family's handlers share: the APEv2 tag (TApeTag), called on the source and target
// the handler is handed; and the start of reading.
class TApeFamilyHandler : public TFormatHandler {
public:
  bool SaveTags(TFileSource& file, TWriteTarget&) override { return Tag.SaveAPETags(file.FileName()); }
  bool RemoveTag(TFileSource& file, TWriteTarget&) override { return Tag.RemoveAPETag(file.FileName()); }
  bool HashPayload(TFileSource& file) override { return Tag.HashAPEPayload(file.FileName()); }

protected:
  explicit TApeFamilyHandler(TAudioFile& engine) : F(engine), Tag(engine) {}

  // The format's type and name, and the analysis results every format shows.
  void TakeStream(int type) {
    F.AudioType = type;
    F.AudioTypeF = QLatin1String(AudioFormatRow(type)->name);
    F.TakeStreamResults();
  }

  TAudioFile& F;
  TApeTag Tag;
};
