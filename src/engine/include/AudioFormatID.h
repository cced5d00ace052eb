#pragma once

#include <QString>

// The numbering is the analysis library's own: its analysis call returns these codes.
enum TAudioFormatID : int {
  UNKNOWN = 0,
  MPEG = 1,
  WMA = 2,
  MONKEY = 3,
  FLAC = 4,
  WAV = 5,
  OGGVORBIS = 6,
  MPEGPLUS = 7,
  AAC = 8,
  MP4M4A = 9,
  TTA = 10,
  WAVPACK = 11,
};

// The format from the file name's extension alone; the contents are not examined.
TAudioFormatID AudioFormatFromExt(const QString& fileName);
