#include "AudioFormat.h"

#include <cstring>

#include "ApeFamily.h"
#include "AudioFile.h"
#include "LibraryFormats.h"
#include "MpegFamily.h"

#include <array>

std::span<const TAudioFormat> TAudioFile::Formats() {
  using A = TAudioFile;
  static const std::array<TAudioFormat, 11> table{{
      {MPEG, "MP3 Audio File", {".mp3"}, &A::AnalyzeMP3, &A::ReadMP3Tags, &A::SaveMP3Tags,
       &A::RemoveID3AndAPETags, &A::HashID3Payload},
      {WMA, "Windows Media Audio File", {".wma"}, nullptr, nullptr, nullptr, nullptr, nullptr, MakeWma},
      {MONKEY, "Monkey's Audio Lossless Audio File", {".ape"}, nullptr, nullptr, nullptr, nullptr, nullptr,
       MakeMonkeysAudio},
      {FLAC, "Free Lossless Audio Codec File", {".flac"}, &A::AnalyzeFLAC, &A::ReadFLACTags,
       &A::SaveFLACTags, &A::RemoveByClearingAndSaving, &A::HashFLACPayload},
      {WAV, "Waveform Audio File Format", {".wav"}, nullptr, nullptr, nullptr, nullptr, nullptr, MakeWav},
      {OGGVORBIS, "Ogg Vorbis Compressed Audio File", {".ogg"}, &A::AnalyzeOgg, &A::ReadOggTags,
       &A::SaveOggTags, &A::RemoveByClearingAndSaving, &A::HashOggPayload},
      {MPEGPLUS, "Musepack Compressed Audio File", {".mpc", ".mp+"}, nullptr, nullptr, nullptr, nullptr, nullptr,
       MakeMusepack},
      {AAC, "Advanced Audio Coding File", {".aac"}, nullptr, nullptr, nullptr, nullptr, nullptr, MakeAac},
      {MP4M4A, "MPEG-4 Audio File", {".mp4", ".m4a", ".m4b", ".m4p"}, nullptr, nullptr, nullptr, nullptr, nullptr,
       MakeMp4},
      {TTA, "The True Audio File", {".tta"}, nullptr, nullptr, nullptr, nullptr, nullptr, MakeTrueAudio},
      {WAVPACK, "WavPack Compressed Audio File", {".wv"}, nullptr, nullptr, nullptr, nullptr, nullptr, MakeWavPack},
  }};
  return table;
}

const TAudioFormat* AudioFormatRow(int id) {
  for (const TAudioFormat& row : TAudioFile::Formats())
    if (row.id == id) return &row;
  return nullptr;
}

TAudioFormatID AudioFormatFromExt(const QString& fileName) {
  // The extension is taken from the name part only: a dot in a folder name does not count.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0 || fileName.indexOf(u'/', dot) >= 0) return UNKNOWN;
  // Every file of a bulk read passes here twice: the extension is folded to ASCII lower case
  // once and compared as bytes.
  char ext[8] = {};
  if (fileName.size() - dot >= qsizetype(sizeof ext)) return UNKNOWN;
  for (qsizetype i = dot; i < fileName.size(); ++i) {
    const char16_t c = fileName.at(i).unicode();
    if (c >= 0x80) return UNKNOWN;
    ext[i - dot] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  for (const TAudioFormat& row : TAudioFile::Formats())
    for (const char* known : row.extensions)
      if (known && std::strcmp(ext, known) == 0) return row.id;
  return UNKNOWN;
}
