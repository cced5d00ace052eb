#pragma once

#include <QtGlobal>

// A block of a file's tag or metadata area located by the analysis (a FLAC metadata block, an
// APEv2 picture item): its type, its start (header included) and whole length.
struct TBlockRef {
  int Type = 0;
  qint64 Pos = 0;
  qint64 Length = 0;
};
