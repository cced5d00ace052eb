#pragma once

#include "FormatHandler.h"

// The maker of FLAC's format handler, for the format table's row.
std::unique_ptr<TFormatHandler> MakeFlac(TAudioFile& engine);
