#pragma once

#include "FormatHandler.h"

// The makers of the format handlers of the ID3-tagged streams, for the format table's rows.
std::unique_ptr<TFormatHandler> MakeMp3(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeTrueAudio(TAudioFile& engine);
