#pragma once

#include "FormatHandler.h"

// The maker of the Ogg Vorbis format handler, for the format table's row.
std::unique_ptr<TFormatHandler> MakeOggVorbis(TAudioFile& engine);
