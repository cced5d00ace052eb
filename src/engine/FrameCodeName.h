#pragma once

#include <QByteArray>
#include <QtGlobal>

// The four bytes of a frame, atom or chunk identifier held as a number (FrameCode's inverse):
// "TIT2" of 0x54495432.
inline QByteArray FrameCodeName(quint32 code) {
  const char id[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  return QByteArray(id, 4);
}
