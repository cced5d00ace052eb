#pragma once

#include "ID3v2Tag.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writing ID3v2, beside the reader: frame texts in an encoding, and a loaded tag's frames
// rendered as version 2.3 or 2.4.

bool FitsLatin1(const QString& text);
// A string in a frame's encoding, with its terminator when asked: 0 Latin-1, 1 UTF-16 with mark.
QByteArray EncodedString(const QString& text, int encoding, bool terminated);
// Several values, each in the encoding with its own byte order mark, separated by terminators.
QByteArray EncodedValues(const QStringList& values, int encoding);

struct TRenderedFrames {
  QByteArray Bytes;     // the frame area, without header and padding
  QStringList Dropped;  // version 2.2 frames no later version names
};
// The tag's frames as the version writes them: the recording date converted (TDRC, or TYER,
// TDAT and TIME), 2.3 text re-encoded as UTF-16, frames only the other version knows renamed or
// left out, encrypted frames kept only for their own version.
TRenderedFrames RenderID3v2Frames(const TID3v2Tag& tag, int version);

// The 10-byte header of a tag of that version whose frames and padding take size bytes.
QByteArray ID3v2Header(int version, quint32 size);
