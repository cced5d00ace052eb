#pragma once

#include "AudioFormatID.h"
#include "FormatHandler.h"

#include <QString>

class TAudioFile;

// One row per format: its code, extensions, display name and handlers: the engine's member
// functions, or for a format moved into a class of its own, the maker of its TFormatHandler
// (then the member columns are empty).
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
  TFormatHandlerMaker makeHandler = nullptr;
};

// The row for a code; UNKNOWN and codes out of range give nullptr.
const TAudioFormat* AudioFormatRow(int id);
