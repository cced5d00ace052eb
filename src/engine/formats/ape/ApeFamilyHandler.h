#pragma once

#include "AudioFile.h"
#include "AudioFormat.h"
#include "FileReader.h"
#include "FormatHandler.h"

// What the APE family's handlers share: the APEv2 tag, whose code is still the engine's
// (ApeTag.cpp), called on the source and target the handler is handed; and the start of reading.
class TApeFamilyHandler : public TFormatHandler {
public:
  bool SaveTags(TFileSource& file, TWriteTarget&) override { return F.SaveAPETags(file.FileName()); }
  bool RemoveTag(TFileSource& file, TWriteTarget&) override { return F.RemoveAPETag(file.FileName()); }
  bool HashPayload(TFileSource& file) override { return F.HashAPEPayload(file.FileName()); }

protected:
  explicit TApeFamilyHandler(TAudioFile& engine) : F(engine) {}

  // The format's type and name, and the analysis results every format shows.
  void TakeStream(int type) {
    F.AudioType = type;
    F.AudioTypeF = QLatin1String(AudioFormatRow(type)->name);
    F.TakeStreamResults();
  }

  TAudioFile& F;
};
