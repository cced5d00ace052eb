// The library's WAV family, RIFF and RF64 alike: the stream from the format chunk, the LIST INFO
// texts, the "id3 " chunk's tag loaded as the ID3 calls' tag, and the save that rewrites only
// the chunks that changed.
#include "AudioGenie3.h"
#include "AudioFormat.h"
#include "EngineError.h"
#include "FileReader.h"
#include "FrameCodeName.h"
#include "ID3v2Writer.h"
#include "RiffChunks.h"
#include "TagBounds.h"
#include "UnitRoutines.h"

#include <QBuffer>

namespace {

// Names the format chunk's format code; a code not listed keeps its number, so 85 gives "Format
// 85".
QString FormatName(int format) {
  switch (format) {
    case 1: return QStringLiteral("PCM");
    case 3: return QStringLiteral("IEEE Float");
    case 6: return QStringLiteral("A-Law");
    case 7: return QStringLiteral("mu-Law");
    case 0xFFFE: return QStringLiteral("Extensible");
    default: return QStringLiteral("Format %1").arg(format);
  }
}

// A tag of any major version other than 4 is rendered and compared as version 3.
int TagVersion(const TID3v2Tag& tag) { return tag.MajorVersion == 4 ? 4 : 3; }
}  // namespace

// The bit rate in kbps comes from the byte rate: 176400 bytes a second × 8 / 1000 = 1411.2,
// rounded half-even to 1411. The duration is DataLength / ByteRate in seconds, and 0 when the byte
// rate is 0.
void TAudioGenie3::TakeWavLayout(const TWavLayout& layout) {
  FStream.SampleRate = int(layout.SampleRate);
  FStream.Channels = layout.Channels;
  FStream.ChannelMode = ChannelCountName(layout.Channels);
  FStream.BitRate = int(RoundHalfEven(double(layout.ByteRate) * 8 / 1000));
  FStream.Duration = layout.ByteRate > 0 ? double(layout.DataLength) / double(layout.ByteRate) : 0;
  FWav->Format = FormatName(layout.Format);
}

// FWav is replaced first, so nothing of an earlier analysis survives. A layout error from
// ReadWavLayout is raised before the size or the stream figures are set.
int TAudioGenie3::AnalyzeWav(TFileSource& source) {
  FWav = std::make_unique<TWavState>();
  FWav->Layout = ReadWavLayout(source);
  FFileSize = source.Size();
  const TWavLayout& layout = FWav->Layout;
  TakeWavLayout(layout);
  if (layout.Info >= 0) FWav->Info = ReadInfoItems(source, layout.Chunks[size_t(layout.Info)]);
  if (layout.ID3 >= 0) LoadID3Chunk(source, layout.Chunks[size_t(layout.ID3)]);
  return WAV;
}

// The declared size is checked before anything is read. The body is clamped to the file's end, so
// a chunk cut short loads what the file holds.
void TAudioGenie3::LoadID3Chunk(TFileSource& source, const TRiffChunk& chunk) {
  TagBounds::CheckSize(chunk.Size, TagBounds::kMaxTagBytes, QStringLiteral("The id3 chunk"));
  const qint64 bodyEnd = std::min(chunk.Pos + 8 + chunk.Size, source.Size());
  TFileReader reader(source, chunk.Pos + 8, bodyEnd, QStringLiteral("the id3 chunk"));
  QByteArray body = reader.Read(reader.Remaining(), "the ID3v2 tag");
  QBuffer buffer(&body);
  buffer.open(QIODevice::ReadOnly);
  FTagResult = FTag.LoadFromStream(buffer);
  // What a save renders of the tag as loaded: when it renders the same, the chunk stays as it is.
  if (FTagResult == ID3V2LIBRARY_SUCCESS) FWav->ID3Frames = RenderID3v2Frames(FTag, TagVersion(FTag)).Bytes;
}

bool TAudioGenie3::WAVHasID3ChunkW() const { return FWav && FWav->Layout.ID3 >= 0; }

bool TAudioGenie3::WAVHasInfoListW() const { return FWav && FWav->Layout.Info >= 0; }

void TAudioGenie3::WAVStripID3ChunkW() {
  if (FWav) FWav->StripID3 = true;
}

QString TAudioGenie3::WAVGetFormatW() const { return FWav ? FWav->Format : QString(); }

// The first item whose identifier matches gives the text; later duplicates are not shown.
QString TAudioGenie3::WAVGetTextFrameW(quint32 id) const {
  if (!FWav) return {};
  for (const TInfoItem& item : FWav->Info)
    if (item.Id == FrameCodeName(id)) return item.Text;
  return {};
}

bool TAudioGenie3::WAVSetTextFrameW(quint32 id, const QString& text) {
  QList<TInfoItem>& items = FWav->Info;
  const QByteArray key = FrameCodeName(id);
  // The first item of the identifier takes the text in its place; an empty text removes them all.
  qsizetype first = -1;
  // Walking backwards, each earlier match removes the one kept before it. With matches at 1, 4 and
  // 6: 6 is kept, then 4 removes 6, then 1 removes 4, leaving only index 1.
  for (qsizetype i = items.size() - 1; i >= 0; --i) {
    if (items[i].Id != key) continue;
    if (first >= 0) items.removeAt(first);
    first = i;
  }
  if (text.isEmpty()) {
    if (first >= 0) items.removeAt(first);
  } else if (first >= 0) {
    // Stored is left empty, so InfoListChunk encodes the item afresh from its text.
    items[first] = TInfoItem{key, text, {}};
  } else {
    items.append(TInfoItem{key, text, {}});
  }
  return true;
}

// With StripID3 set, the empty ID3Body removes the chunk. Without an "id3 " chunk, or when the tag
// failed to load, KeepID3 stays true and the chunk is left alone. Otherwise the chunk is kept byte
// for byte only when the same version renders the same frames as at load.
void TAudioGenie3::WAVSaveChangesToFileW(TWriteTarget& target) {
  TWavChanges changes;
  changes.Info = FWav->Info;
  if (FWav->StripID3) {
    changes.KeepID3 = false;
  } else if (WAVHasID3ChunkW() && FTagResult == ID3V2LIBRARY_SUCCESS) {
    const TRenderedFrames rendered = RenderID3v2Frames(FTag, FWriteVersion);
    FDroppedFrames = rendered.Dropped;
    changes.KeepID3 = FWriteVersion == TagVersion(FTag) && rendered.Bytes == FWav->ID3Frames;
    if (!changes.KeepID3) {
      // The 10 is the ID3v2 header length. The header's size field counts the frames plus the
      // padding.
      TagBounds::CheckSize(10 + rendered.Bytes.size() + FID3v2PaddingSize, TagBounds::kMaxTagBytes, QStringLiteral("The new id3 chunk"));
      changes.ID3Body = ID3v2Header(FWriteVersion, quint32(rendered.Bytes.size() + FID3v2PaddingSize)) + rendered.Bytes +
                        QByteArray(FID3v2PaddingSize, '\0');
    }
  }
  RewriteWav(target, FWav->Layout, changes);
}
