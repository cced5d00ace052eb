#include "AudioFormat.h"

#include "ApeFamily.h"
#include "AudioFile.h"
#include "FlacFamily.h"
#include "LibraryFormats.h"
#include "MpegFamily.h"
#include "OggFamily.h"

#include <array>
#include <vector>

std::span<const TAudioFormat> TAudioFile::Formats() {
  static const std::array<TAudioFormat, 11> table{{
      {MPEG, "MP3 Audio File", {".mp3"}, MakeMp3},
      {WMA, "Windows Media Audio File", {".wma"}, MakeWma},
      {MONKEY, "Monkey's Audio Lossless Audio File", {".ape"}, MakeMonkeysAudio},
      {FLAC, "Free Lossless Audio Codec File", {".flac"}, MakeFlac},
      {WAV, "Waveform Audio File Format", {".wav"}, MakeWav},
      {OGGVORBIS, "Ogg Vorbis Compressed Audio File", {".ogg"}, MakeOggVorbis},
      {MPEGPLUS, "Musepack Compressed Audio File", {".mpc", ".mp+"}, MakeMusepack},
      {AAC, "Advanced Audio Coding File", {".aac"}, MakeAac},
      {MP4M4A, "MPEG-4 Audio File", {".mp4", ".m4a", ".m4b", ".m4p"}, MakeMp4},
      {TTA, "The True Audio File", {".tta"}, MakeTrueAudio},
      {WAVPACK, "WavPack Compressed Audio File", {".wv"}, MakeWavPack},
  }};
  return table;
}

const TAudioFormat* AudioFormatRow(int id) {
  for (const TAudioFormat& row : TAudioFile::Formats())
    if (row.id == id) return &row;
  return nullptr;
}

namespace {
// An extension with its dot, up to seven bytes, as one number: a name is then matched with one
// comparison per known extension.
quint64 PackedExtension(const char* ext) {
  quint64 packed = 0;
  for (int i = 0; ext[i] != '\0'; ++i) packed |= quint64(quint8(ext[i])) << (8 * i);
  return packed;
}
}  // namespace

TAudioFormatID AudioFormatFromExt(const QString& fileName) {
  // The extension is taken from the name part only: a dot in a folder name does not count.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0 || fileName.indexOf(u'/', dot) >= 0) return UNKNOWN;
  // Every file of a bulk read passes here twice: the extension is folded to ASCII lower case
  // once and compared as a number.
  if (fileName.size() - dot > 7) return UNKNOWN;
  quint64 ext = 0;
  for (qsizetype i = dot; i < fileName.size(); ++i) {
    const char16_t c = fileName.at(i).unicode();
    if (c >= 0x80) return UNKNOWN;
    ext |= quint64(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) << (8 * (i - dot));
  }
  static const std::vector<std::pair<quint64, TAudioFormatID>> known = [] {
    std::vector<std::pair<quint64, TAudioFormatID>> all;
    for (const TAudioFormat& row : TAudioFile::Formats())
      for (const char* extension : row.extensions)
        if (extension) all.emplace_back(PackedExtension(extension), row.id);
    return all;
  }();
  for (const auto& [packed, id] : known)
    if (packed == ext) return id;
  return UNKNOWN;
}
