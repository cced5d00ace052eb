#pragma once

#include "FormatHandler.h"

#include <QtGlobal>

class TFileSource;

// The makers of the APE family's format handlers, for the format table's rows.
std::unique_ptr<TFormatHandler> MakeMonkeysAudio(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeWavPack(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeMusepack(TAudioFile& engine);
std::unique_ptr<TFormatHandler> MakeAac(TAudioFile& engine);

// The size of the APEv2 tag whose footer ends at `end`, its header included; 0 for none there.
qint64 APEFooterTagSize(TFileSource& file, qint64 end);

// A removal that cuts the file at `end` leaves the bytes in front as its end. Raises when those
// read as a tag of their own (an APEv2 footer or header, "TAG" 128 bytes before the end): the
// file would not read as cleared, so it is left as it is.
void CheckCutLeavesNoTag(TFileSource& file, qint64 end);
