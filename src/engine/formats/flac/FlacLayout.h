#pragma once

#include "BlockRef.h"

#include <QString>
#include <QtGlobal>
#include <vector>

// FLAC: where the metadata blocks lie. The start of each kind is that of the block met last.
struct TFlacLayout {
  qint64 MetaStartPos = 0;  // after the marker and STREAMINFO
  qint64 MetaEndPos = 0;    // the first audio frame
  qint64 VorStartPos = 0;
  qint64 CommentBytes = 0;  // of every comment block
  qint64 PicStartPos = 0;
  qint64 PadStartPos = 0;
  qint64 AppStartPos = 0;
  int AppLength = 0;
  qint64 SeekStartPos = 0;
  int SeekLength = 0;
  qint64 CueStartPos = 0;
  int CueLength = 0;
  std::vector<TBlockRef> Blocks;  // every block but padding, in file order (a save rebuilds the comments)
  QString Damage;                 // why a save is refused: a block the analysis could not follow
};
