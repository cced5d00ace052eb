#pragma once

#include <QString>

class TFileSource;

// An MPEG audio stream as its first frames describe it.
struct TMpegStream {
  bool Valid = false;
  int Version = 0;  // 1, 2, or 25 for MPEG 2.5
  int Layer = 0;    // 1 to 3
  int BitRate = 0;  // kbit/s, whole
  int SampleRate = 0;
  int Channels = 0;
  QString ChannelMode;
  bool VBR = false;
  double Duration = 0;
  QString Encoder;
  qint64 FirstFrame = 0;  // file position of the first frame
};

QString MpegVersionText(int version);
QString MpegLayerText(int layer);

// Finds the first frame in [from, to) whose header is valid and whose successor starts where
// it says; reads the Xing, Info, VBRI and LAME headers of that frame.
TMpegStream AnalyzeMpegStream(TFileSource& file, qint64 from, qint64 to);
