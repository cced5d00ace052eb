#pragma once

#include "FormatHandler.h"

// The makers of the handlers of the formats TagLib analyses (TAudioGenie3), for the format
// table's rows.
std::unique_ptr<TFormatHandler> MakeMp4(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeWma(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeWav(TAudioFile& engine);
