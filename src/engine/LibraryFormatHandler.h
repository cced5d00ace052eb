#pragma once

#include "AudioFile.h"
#include "AudioFormat.h"
#include "FileReader.h"
#include "FormatHandler.h"

#include <array>

// What MP4, WMA and WAV share: the analysis through the library (TAudioGenie3), a removal that
// saves empty fields, the payload hash over the ranges the library gives, and which of a field's
// items each field was read from.
class TLibraryFormatHandler : public TFormatHandler {
public:
  bool RemoveTag(TFileSource& file, TWriteTarget&) override { return F.RemoveByClearingAndSaving(file.FileName()); }
  bool HashPayload(TFileSource& file) override { return F.HashRanges(file.FileName(), F.AG->AudioPayloadRanges(file)); }

protected:
  explicit TLibraryFormatHandler(TAudioFile& engine) : F(engine), Info(engine.Info) {}

  // False with ErrorMsg `notValid` when the library does not find a file of `type`.
  bool AnalyzeStream(TFileSource& file, int type, const QString& notValid) {
    FItemSource = {};
    return F.AnalyzeWithLibrary(file.FileName(), type, notValid, QStringLiteral("Error analyzing file - "));
  }

  // The format's type and name, and the analysis results every format shows.
  void TakeStream(int type) {
    F.AudioType = type;
    F.AudioTypeF = QLatin1String(AudioFormatRow(type)->name);
    F.TakeStreamResults();
  }

  TAudioFile& F;
  FileInfo& Info;
  // Per slot, which of the field's items (in the format's table) it was read from: a changed
  // value is written there.
  std::array<int, TagSlotCount> FItemSource{};
};
