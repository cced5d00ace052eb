#pragma once

// The library's state for the formats TagLib reads and writes: MP4, ASF and RIFF WAVE. The
// analysis copies the file's items here; the set calls change them; a save applies them all to
// a temporary copy through TagLib and checks the copy's audio before it replaces the file.
#include <taglib/asftag.h>
#include <taglib/asfpicture.h>
#include <taglib/infotag.h>
#include <taglib/mp4tag.h>

#include <QMap>
#include <QString>
#include <utility>

class TFileSource;

struct TTagLibState {
  TagLib::MP4::ItemMap Mp4Items;
  TagLib::ASF::AttributeListMap AsfAttributes;
  TagLib::String AsfTitle, AsfAuthor, AsfDescription;  // ASF's content description object
  TagLib::RIFF::Info::FieldListMap WavInfo;
  QString Version;      // AUDIOGetVersionW
  QString WavFormat;    // WAVGetFormatW
  QString WavRefusal;   // why a save of this WAV file is refused, when it is
  int Mp4Bits = 0;            // from the sample entry
  qint64 Mp4MediaBytes = 0;   // the mdat contents
  bool WavHasID3 = false, WavStripID3 = false;
  QMap<QByteArray, QString> WavID3Texts;    // frame id → text, as read
  QMap<QByteArray, QString> WavID3Changes;  // frame id → new text; empty removes the frame
  bool AsfVBR = false;
};

inline TagLib::String ToTagLib(const QString& text) { return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8); }
inline QString FromTagLib(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

// The audio payload: ASF's Data Object contents, the WAV "data" chunk's contents (position, length).
std::pair<qint64, qint64> AsfDataObject(TFileSource& file);
std::pair<qint64, qint64> WavDataChunk(TFileSource& file);

// A RIFF WAVE or RF64 file's layout as Tagwright reads it itself: TagLib 1.13 knows neither RF64
// nor the sizes a streaming writer leaves (0 or 0xFFFFFFFF, as "ffmpeg -f wav pipe:" writes).
struct TWavLayout {
  bool Rf64 = false;
  bool Streamed = false;  // RIFF or data size is a placeholder; the data runs to the end of the file
  int Format = 0, Channels = 0, Bits = 0;
  qint64 SampleRate = 0, ByteRate = 0;
  qint64 RiffSizePos = 0;
  qint64 DataSizePos = 0, DataPos = 0, DataLength = 0;
};
TWavLayout ReadWavLayout(TFileSource& file);
