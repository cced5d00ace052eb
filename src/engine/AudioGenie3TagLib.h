#pragma once

// The library's state for the formats TagLib reads and writes: MP4, ASF and RIFF WAVE. The
// analysis copies the file's items here; the set calls change them; a save applies them all to
// a temporary copy through TagLib and checks the copy's audio before it replaces the file.
#include <taglib/asftag.h>
#include <taglib/asfpicture.h>
#include <taglib/infotag.h>
#include <taglib/mp4tag.h>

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
  bool AsfVBR = false;
};

inline TagLib::String ToTagLib(const QString& text) { return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8); }
inline QString FromTagLib(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

// The audio payload: ASF's Data Object contents, the WAV "data" chunk's contents (position, length).
std::pair<qint64, qint64> AsfDataObject(TFileSource& file);
std::pair<qint64, qint64> WavDataChunk(TFileSource& file);
