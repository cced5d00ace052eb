// Any bytes as an MP3 file's ID3v2 tag, saved with a new title as version 2.3 or 2.4: the saved
// tag loads again and every other text frame both versions know comes back with its text.
#include "AudioFile.h"
#include "EngineTarget.h"
#include "ID3v2Tag.h"
#include "TagService.h"
#include "WriteOptions.h"

#include <QMap>

namespace {
// Two silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz) after the tag, so that the file is MP3.
QByteArray Audio() {
  QByteArray frame(417, '\0');
  frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x64);
  return frame + frame;
}

// The text frames a version change keeps as they are: dates and the frames one version lacks
// are converted or left out by design, and a version 2.2 frame no later version names ("TT4")
// is not written, which the save notes.
QMap<QString, QString> Texts(const TID3v2Tag& tag) {
  static const QStringList converted = {QStringLiteral("TIT2"), QStringLiteral("TYER"), QStringLiteral("TDAT"),
                                        QStringLiteral("TIME"), QStringLiteral("TRDA"), QStringLiteral("TSIZ"),
                                        QStringLiteral("TDRC"), QStringLiteral("TDRL"), QStringLiteral("TDTG"),
                                        QStringLiteral("TDEN"), QStringLiteral("TMCL"), QStringLiteral("TSST"),
                                        QStringLiteral("TMOO"), QStringLiteral("TPRO"), QStringLiteral("TORY"),
                                        QStringLiteral("TDOR"), QStringLiteral("TIPL"), QStringLiteral("TXXX")};
  QMap<QString, QString> texts;
  for (int i = 0; i < tag.FrameCount(); ++i) {
    const TID3v2Frame& frame = tag.Frames[size_t(i)];
    const QString id = FrameIDToString(frame.ID);
    if (!frame.Decoded || !ValidFrameID(frame.ID.data(), 4) || !id.startsWith(u'T') || converted.contains(id) ||
        texts.contains(id))
      continue;
    texts.insert(id, tag.GetUnicodeText(i));
  }
  return texts;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QByteArray bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)) + Audio();
  const QString path = fuzz::WriteInput(dir, QStringLiteral("tag.mp3"), reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        size_t(bytes.size()));
  TID3v2Tag before;
  if (path.isEmpty() || before.LoadFromFile(path) != ID3V2LIBRARY_SUCCESS) return 0;
  TTagItem item;  // as the editor and the CLI save: what was read, with a new title
  item.Filename = path;
  item.TmpDir = dir.path() + u'/';
  if (!ReadAudioTag(item, false) || !item.ID3v2exist) return 0;  // a tag the analysis takes as one
  item.TrackTitle = QStringLiteral("fuzz");
  TWriteOptions write;  // everything else kept, as the CLI saves
  write.WriteFormat = size > 0 && (data[0] & 1);
  CopyWriteOptions(write, item);
  if (!SaveAudioTag(item)) return 0;
  TID3v2Tag after;
  fuzz::Require(after.LoadFromFile(path) == ID3V2LIBRARY_SUCCESS, "a saved tag does not load");
  fuzz::Require(after.GetUnicodeText(QStringLiteral("TIT2")) == QLatin1String("fuzz"), "the new title is not there");
  const QMap<QString, QString> was = Texts(before), is = Texts(after);
  for (auto it = was.cbegin(); it != was.cend(); ++it)
    fuzz::Require(is.value(it.key()) == it.value(), "a text frame changed:",
                  it.key() + QStringLiteral(" \"") + it.value() + QStringLiteral("\" -> \"") + is.value(it.key()) + u'"');
  return 0;
}
