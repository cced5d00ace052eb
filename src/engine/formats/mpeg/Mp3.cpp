// MP3: the analysis through the library and the texts shown; the tags are the ID3 tag set's.
#include "AudioFile.h"
#include "FileReader.h"
#include "Id3TaggedHandler.h"
#include "MpegFamily.h"
#include "UnitRoutines.h"

// The MP3 handler only adds the analysis and the displayed texts; saving, tag removal and the
// payload hash come from TID3TaggedHandler.
class TMp3 : public TID3TaggedHandler {
public:
  explicit TMp3(TAudioFile& engine) : TID3TaggedHandler(engine) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;
};

std::unique_ptr<TFormatHandler> MakeMp3(TAudioFile& engine) { return std::make_unique<TMp3>(engine); }

// Stops at the first failure of the library analysis; after that it always returns true, even when
// the ID3v2 tag was rejected.
bool TMp3::Analyze(TFileSource& file) {
  if (!F.AnalyzeWithLibrary(file.FileName(), MPEG, QStringLiteral("Not a valid mp3-file"), QString())) return false;
  Info.Version = F.AG->MPEGGetVersionW() + u' ' + F.AG->MPEGGetLayerW();
  Info.Encoder = F.AG->MPEGGetEncoderW();
  Info.BitRate = F.AG->AUDIOGetBitrateW();
  Info.BitRateVBR = F.AG->MPEGIsVBRW();
  // These presence flags must be set before ReadID3Tags, which reads Info.ID3v2exist to decide
  // whether to read any frames.
  Info.ID3v2exist = F.AG->ID3V2ExistsW();
  if (Info.ID3v2exist) Info.ID3v2Size = F.AG->ID3V2GetSizeW();
  Info.ID3v1exist = F.AG->ID3V1ExistsW();
  Info.APEexist = F.AG->APEExistsW();
  ID3.ReadID3Tags();  // a rejected ID3v2 tag leaves its fields empty
  return true;
}

bool TMp3::ReadTags(TFileSource&) {
  // The cover is extracted here rather than during Analyze; ReadID3Cover does nothing unless
  // F.ReadCover is set.
  ID3.ReadID3Cover();
  F.AudioType = MPEG;
  F.AudioTypeF = QLatin1String(AudioFormatRow(MPEG)->name);
  F.TakeStreamResults();
  // The prefix is chosen by F.BitRateVBR, so a stream with a Xing/Info header saying VBR shows
  // "VBR ", and every other stream shows "CBR ".
  F.BitRateF = (F.BitRateVBR ? QStringLiteral("VBR ") : QStringLiteral("CBR ")) + FormatNumber(F.Locale, F.BitRate, 4, 0) +
               QStringLiteral(" kbps");
  F.ID3v2exist = Info.ID3v2exist;
  F.ID3v1exist = Info.ID3v1exist;
  F.APEexist = Info.APEexist;
  F.TagSize = Info.ID3v2Size;
  F.SetCommonTexts();
  F.PlayerVersion = Info.Version + u' ' + Info.Encoder + QStringLiteral(" BR[") + F.BitRateF + QStringLiteral("] SR[") +
                    F.SampleRateF + u']';
  F.TagType = QStringLiteral("ID3v") + F.AG->ID3V2GetVersionW();
  if (F.ID3v2exist) {
    // The text encoding is taken from the TIT2 frame only. ID3v2 codes 1 and 2 are both UTF-16
    // (with and without a byte order mark); any other code leaves F.TagEncoding as it was.
    switch (F.AG->ID3V2GetEncodingW(FrameCode("TIT2"))) {
      case 0: F.TagEncoding = QStringLiteral("ISO-8859-1"); break;
      case 1:
      case 2: F.TagEncoding = QStringLiteral("UTF-16"); break;
      case 3: F.TagEncoding = QStringLiteral("UTF-8"); break;
      default: break;
    }
    if (!F.TagEncoding.isEmpty()) F.TagType += QStringLiteral(" ¤ ") + F.TagEncoding;
  }
  // Copies every slot, including those filled from the APEv2 tag or the ID3v1 block, into the
  // editor's fields.
  for (int slot = 0; slot < TagSlotCount; ++slot) F.SlotField(slot) = Info.ID3Tag.FieldData[slot];
  F.SetNsTaglist();
  return true;
}
