// The library's WAV family on TagLib: analysis, the LIST INFO texts and the checked save.
#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "AudioGenie3TagLib.h"
#include "EngineError.h"
#include "FileReader.h"
#include "SafeRewrite.h"
#include "TagBounds.h"
#include "TagSlots.h"
#include "UnitRoutines.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

namespace {
// INFO texts are written as UTF-8 and read as UTF-8, or as Latin-1 where the bytes are no UTF-8;
// TagLib's own handler would blank such text and write it back empty.
class TInfoStringHandler : public TagLib::RIFF::Info::StringHandler {
public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    QByteArray bytes(data.data(), qsizetype(data.size()));
    while (bytes.endsWith('\0')) bytes.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return ToTagLib(utf8.hasError() ? QString::fromLatin1(bytes) : text);
  }
  TagLib::ByteVector render(const TagLib::String& text) const override { return text.data(TagLib::String::UTF8); }
};

void UseInfoStringHandler() {
  static const TInfoStringHandler handler;
  TagLib::RIFF::Info::Tag::setStringHandler(&handler);
}

TagLib::ByteVector ChunkId(quint32 id) {
  const char name[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
  return TagLib::ByteVector(name, 4);
}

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

QByteArray FrameIdText(quint32 id) {
  const char bytes[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
  return QByteArray(bytes, 4);
}

void ReadID3Chunk(TagLib::ID3v2::Tag& tag, TTagLibState& state) {
  state.WavHasID3 = true;
  for (TagLib::ID3v2::Frame* frame : tag.frameList()) {
    const QByteArray id(frame->frameID().data(), qsizetype(frame->frameID().size()));
    if (state.WavID3Texts.contains(id)) continue;
    if (id == "COMM" || (id.startsWith('T') && id != "TXXX")) state.WavID3Texts.insert(id, FromTagLib(frame->toString()));
  }
}

// The changed fields, written into the chunk's tag; every other frame stays as TagLib read it.
void ApplyID3Changes(TagLib::ID3v2::Tag& tag, const QMap<QByteArray, QString>& changes) {
  for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
    const TagLib::ByteVector id(change.key().constData(), 4);
    if (change.key() == "COMM") {
      const TagLib::ID3v2::FrameList comments = tag.frameList(id);
      if (!comments.isEmpty()) tag.removeFrame(comments.front());
      if (change.value().isEmpty()) continue;
      auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
      comment->setLanguage("eng");
      comment->setText(ToTagLib(change.value()));
      tag.addFrame(comment);
      continue;
    }
    tag.removeFrames(id);
    if (change.value().isEmpty()) continue;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    TagLib::StringList values;
    for (const QString& value : SplitValues(change.value())) values.append(ToTagLib(value));
    frame->setText(values);
    tag.addFrame(frame);
  }
}

// TagLib reads every chunk of these kinds whole (the tags, the format) and holds INFO texts as
// UTF-32, each several times over while it saves (measured: 28 MB of INFO texts took 650 MB):
// each chunk is bounded by this, all of them by a file's tags, and the chunks TagLib lists as
// the items of one tag.
constexpr qint64 kMaxWholeChunkBytes = qint64(8) << 20;

void CheckWavChunks(TFileSource& file) {
  static const QByteArrayList kReadWhole = {"LIST", "ID3 ", "id3 ", "fmt ", "fact"};
  qint64 count = 0, whole = 0;
  for (qint64 pos = 12; pos + 8 <= file.Size();) {
    TagBounds::CheckCount(++count, TagBounds::kMaxItems, QStringLiteral("The RIFF file"));
    const QByteArray header = file.ReadAt(pos, 8);
    const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
    if (header.startsWith("data") && (size == 0 || size == 0xFFFFFFFF)) return;  // streamed: the data runs to the end
    if (kReadWhole.contains(header.left(4))) {
      const QString what = QStringLiteral("The RIFF chunk \"%1\"").arg(QString::fromLatin1(header.left(4)));
      TagBounds::CheckSize(size, kMaxWholeChunkBytes, what);
      whole += size;
      TagBounds::CheckSize(whole, 2 * kMaxWholeChunkBytes, QStringLiteral("The RIFF file's tags"));
    }
    pos += 8 + size + (size & 1);
  }
}

// TagLib writes the INFO list where it sees room for it; where that is not where a reader finds
// it again (behind a data chunk that claims more than the file holds, say), the save would
// report success and lose the texts. The copy is read back first.
void CheckInfoReadsBack(TFileSource& copy, const TagLib::RIFF::Info::FieldListMap& wanted) {
  CheckWavChunks(copy);
  TTagLibSource stream(copy, copy.FileName());
  TagLib::RIFF::WAV::File file(&stream, false);
  const TagLib::RIFF::Info::FieldListMap read =
      file.isValid() && file.hasInfoTag() ? file.InfoTag()->fieldListMap() : TagLib::RIFF::Info::FieldListMap();
  qint64 written = 0;  // an empty text is no field: TagLib writes none
  bool same = true;
  for (auto it = wanted.begin(); same && it != wanted.end(); ++it) {
    if (it->second.isEmpty()) continue;
    ++written;
    same = read.contains(it->first) && read[it->first] == it->second;
  }
  same = same && qint64(read.size()) == written;
  if (!same) throw TEngineError(QStringLiteral("the new INFO texts do not read back from the new file; it is left as it was"));
}

// A streamed file's placeholder sizes are replaced by the real ones in the save's copy, before
// TagLib reads it: TagLib would otherwise drop the data chunk from the sizes it writes.
void WriteRealSizes(const QString& copy) {
  TWavLayout layout;
  qint64 fileSize;
  {
    TFileSource source(copy);
    layout = ReadWavLayout(source);
    fileSize = source.Size();
  }
  if (!layout.Streamed) return;
  if (fileSize - 8 > 0xFFFFFFFFLL) throw TEngineError(QStringLiteral("the WAV file is too large for RIFF sizes"));
  TFile file(copy);
  QByteArray riffSize, dataSize;
  AppendLittleEndian32(riffSize, quint32(fileSize - 8));
  AppendLittleEndian32(dataSize, quint32(layout.DataLength));
  if (!file.Open(QIODevice::ReadWrite) || !file.seek(layout.RiffSizePos) || file.write(riffSize) != 4 ||
      !file.seek(layout.DataSizePos) || file.write(dataSize) != 4 || !file.flush())
    throw TEngineError(QStringLiteral("Cannot write \"%1\": %2").arg(copy, file.errorString()));
}
}  // namespace

void TAudioGenie3::TakeWavLayout(const TWavLayout& layout) {
  FStream.SampleRate = int(layout.SampleRate);
  FStream.Channels = layout.Channels;
  FStream.ChannelMode = ChannelCountName(layout.Channels);
  FStream.BitRate = int(layout.ByteRate * 8 / 1000);
  FStream.Duration = layout.ByteRate > 0 ? double(layout.DataLength) / double(layout.ByteRate) : 0;
  FTagLib->WavFormat = FormatName(layout.Format);
  FTagLib->Version = FTagLib->WavFormat;
}

int TAudioGenie3::AnalyzeWav(TFileSource& source, const QString& fileName) {
  UseInfoStringHandler();
  TWavLayout layout;
  layout = ReadWavLayout(source);
  FFileSize = source.Size();
  if (layout.Rf64) {
    TakeWavLayout(layout);
    FTagLib->WavRefusal = QStringLiteral("RF64 files are read but not written: TagLib cannot keep their sizes");
    return WAV;
  }
  CheckWavChunks(source);
  TID3v2Tag chunkTag;  // what TagLib reads of an "id3 " chunk, checked by the same bounds first
  if (source.Device().seek(0) && chunkTag.LoadFromStream(source.Device()) == ID3V2LIBRARY_SUCCESS)
    CheckID3Frames(chunkTag);
  TTagLibSource stream(source, fileName);
  TagLib::RIFF::WAV::File file(&stream, true, TagLib::AudioProperties::Average);
  if (!file.isValid()) return UNKNOWN;
  if (file.audioProperties() && !layout.Streamed) {
    TakeTagLibProperties(source.Size(), *file.audioProperties());
    FTagLib->WavFormat = FormatName(file.audioProperties()->format());
    FTagLib->Version = FTagLib->WavFormat;
  } else {
    TakeWavLayout(layout);
  }
  if (file.hasInfoTag()) FTagLib->WavInfo = file.InfoTag()->fieldListMap();
  for (const auto& [id, text] : FTagLib->WavInfo)
    TagBounds::CheckSize(text.size(), TagBounds::kMaxTextBytes,
                         QStringLiteral("The INFO text \"%1\"").arg(QString::fromLatin1(id.data(), int(id.size()))));
  if (file.hasID3v2Tag()) ReadID3Chunk(*file.ID3v2Tag(), *FTagLib);
  return WAV;
}

bool TAudioGenie3::WAVHasID3ChunkW() const { return FTagLib && FTagLib->WavHasID3; }

QString TAudioGenie3::WAVGetID3TextW(quint32 frameId) const {
  return FTagLib ? FTagLib->WavID3Texts.value(FrameIdText(frameId)) : QString();
}

void TAudioGenie3::WAVSetID3TextW(quint32 frameId, const QString& text) {
  if (FTagLib && FTagLib->WavHasID3) FTagLib->WavID3Changes.insert(FrameIdText(frameId), text);
}

void TAudioGenie3::WAVStripID3ChunkW() {
  if (FTagLib) FTagLib->WavStripID3 = true;
}

QString TAudioGenie3::WAVGetFormatW() const { return FTagLib ? FTagLib->WavFormat : QString(); }

QString TAudioGenie3::WAVGetTextFrameW(quint32 id) const {
  const TagLib::ByteVector key = ChunkId(id);
  return FTagLib && FTagLib->WavInfo.contains(key) ? FromTagLib(FTagLib->WavInfo[key]) : QString();
}

bool TAudioGenie3::WAVSetTextFrameW(quint32 id, const QString& text) {
  const TagLib::ByteVector key = ChunkId(id);
  if (text.isEmpty())
    FTagLib->WavInfo.erase(key);  // an empty text removes the sub-chunk
  else
    FTagLib->WavInfo.insert(key, ToTagLib(text));
  return true;
}

void TAudioGenie3::WAVSaveChangesToFileW(TWriteTarget& target) {
  UseInfoStringHandler();
  if (!FTagLib->WavRefusal.isEmpty()) throw TEngineError(FTagLib->WavRefusal);
  const TagLib::RIFF::Info::FieldListMap fields = FTagLib->WavInfo;
  const TTagLibState state = *FTagLib;
  qint64 newTagBytes = 64, infoBytes = 12;
  for (const auto& [id, text] : fields) {
    newTagBytes += 16 + qint64(text.size()) * 4;
    infoBytes += 9 + text.data(TagLib::String::UTF8).size();
  }
  TagBounds::CheckSize(infoBytes, kMaxWholeChunkBytes, QStringLiteral("The new INFO list"));
  for (const QString& text : state.WavID3Changes) newTagBytes += 32 + qint64(text.size()) * 4;
  SaveThroughCopy(
      target, newTagBytes,
      [&](const QString& copy) {
        WriteRealSizes(copy);
        TagLib::RIFF::WAV::File file(EncodeFileName(copy).constData(), false);
        if (!file.isValid()) return false;
        TagLib::RIFF::Info::Tag* info = file.InfoTag();
        const TagLib::RIFF::Info::FieldListMap existing = info->fieldListMap();
        for (const auto& [id, text] : existing) info->removeField(id);
        for (const auto& [id, text] : fields) info->setFieldText(id, text);
        if (state.WavStripID3 && file.hasID3v2Tag()) file.strip(TagLib::RIFF::WAV::File::ID3v2);
        if (state.WavStripID3 || !file.hasID3v2Tag() || state.WavID3Changes.isEmpty())
          return file.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripNone);
        TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
        const auto version = tag.header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
        ApplyID3Changes(tag, state.WavID3Changes);
        return file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone, version);
      },
      [&](TFileSource& a, TFileSource& b) {
        const auto [aPos, aLength] = WavDataChunk(a);
        const auto [bPos, bLength] = WavDataChunk(b);
        if (aLength != bLength) throw TEngineError(QStringLiteral("the audio of the new file differs"));
        CompareRanges(a, aPos, b, bPos, aLength, QStringLiteral("the audio of the new file"));
        CheckInfoReadsBack(b, fields);
      });
}

TWavLayout ReadWavLayout(TFileSource& file) {
  const QByteArray head = file.ReadAt(0, 12);
  TWavLayout layout;
  layout.Rf64 = head.startsWith("RF64");
  if (head.size() < 12 || !(head.startsWith("RIFF") || layout.Rf64) || head.mid(8, 4) != "WAVE")
    throw TEngineError(QStringLiteral("the file is no RIFF WAVE file"));
  layout.RiffSizePos = 4;
  const quint32 riffSize = qFromLittleEndian<quint32>(head.constData() + 4);
  layout.Streamed = !layout.Rf64 && (riffSize == 0 || riffSize == 0xFFFFFFFF);
  qint64 rf64DataSize = -1;
  bool haveFormat = false, haveData = false;
  for (qint64 pos = 12; pos + 8 <= file.Size();) {
    const QByteArray header = file.ReadAt(pos, 8);
    const quint32 declared = qFromLittleEndian<quint32>(header.constData() + 4);
    qint64 size = declared;
    const QByteArray id = header.left(4);
    if (id == "ds64" && size >= 16) {
      const QByteArray sizes = file.ReadAt(pos + 8, 16);
      if (sizes.size() == 16) rf64DataSize = qint64(qFromLittleEndian<quint64>(sizes.constData() + 8));
    } else if (id == "fmt " && size >= 16) {
      const QByteArray fmt = file.ReadAt(pos + 8, 16);
      if (fmt.size() < 16) break;
      layout.Format = qFromLittleEndian<quint16>(fmt.constData());
      layout.Channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
      layout.SampleRate = qFromLittleEndian<quint32>(fmt.constData() + 4);
      layout.ByteRate = qFromLittleEndian<quint32>(fmt.constData() + 8);
      layout.Bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
      haveFormat = true;
    } else if (id == "data") {
      const qint64 rest = file.Size() - pos - 8;
      if (layout.Rf64 && declared == 0xFFFFFFFF && rf64DataSize >= 0) {
        size = rf64DataSize;
      } else if (declared == 0 || declared == 0xFFFFFFFF) {
        layout.Streamed = true;
        size = rest;
      }
      layout.DataSizePos = pos + 4;
      layout.DataPos = pos + 8;
      layout.DataLength = std::min(size, rest);
      haveData = true;
    }
    if (haveFormat && haveData) return layout;  // a format chunk may also follow the data
    pos += 8 + size + (size & 1);
  }
  if (!haveData) throw TEngineError(QStringLiteral("the WAV file has no data chunk"));
  throw TEngineError(QStringLiteral("the WAV file has no format chunk"));
}

std::pair<qint64, qint64> WavDataChunk(TFileSource& file) {
  const TWavLayout layout = ReadWavLayout(file);
  return {layout.DataPos, layout.DataLength};
}
