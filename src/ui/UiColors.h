#pragma once

#include <QColor>

// Colour values as the program's settings and windows give them: 0x00BBGGRR.
inline QColor TColorToQColor(unsigned value) {
  return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}
