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

class TAudioFile;

// One row per format: its code, extensions, display name and handlers.
struct TAudioFormat {
  using Handler = bool (TAudioFile::*)(const QString& fileName);

  TAudioFormatID id;
  const char* name;                 // AudioTypeF
  const char* extensions[4];        // lower case, with the dot; unused entries null
  Handler analyze;
  Handler readTags;
  Handler saveTags;
  Handler removeTag;
  Handler hashPayload;  // MD5value: the audio payload's MD5, after the analysis
};

// The row for a code; UNKNOWN and codes out of range give nullptr.
const TAudioFormat* AudioFormatRow(int id);

// The format from the file name's extension alone; the contents are not examined.
TAudioFormatID AudioFormatFromExt(const QString& fileName);
