#pragma once

#include "AudioFormatID.h"
#include "FormatHandler.h"

#include <QString>

// One row per format: its code, display name, extensions and the maker of its handler, whose
// steps (TFormatStep) the engine runs.
struct TAudioFormat {
  TAudioFormatID id;
  const char* name;           // AudioTypeF
  const char* extensions[4];  // lower case, with the dot; unused entries null
  TFormatHandlerMaker makeHandler;
};

// The row for a code; UNKNOWN and codes out of range give nullptr.
const TAudioFormat* AudioFormatRow(int id);
