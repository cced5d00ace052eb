#pragma once

#include "FormatHandler.h"

// The makers of the APE family's format handlers, for the format table's rows.
std::unique_ptr<TFormatHandler> MakeMonkeysAudio(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeWavPack(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeMusepack(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeAac(TAudioFile& engine);
