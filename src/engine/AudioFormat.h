#pragma once

#include "AudioFormatID.h"

#include <QString>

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
