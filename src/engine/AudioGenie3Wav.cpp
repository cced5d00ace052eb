// The library's WAV family on TagLib: analysis, the LIST INFO texts and the checked save.
#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "AudioGenie3TagLib.h"
#include "EngineError.h"
#include "FileReader.h"
#include "SafeRewrite.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <taglib/wavfile.h>

namespace {
// INFO texts are written as UTF-8 and read as UTF-8, or as Latin-1 where the bytes are no UTF-8;
// TagLib's own handler would blank such text and write it back empty.
class TInfoStringHandler : public TagLib::RIFF::Info::StringHandler {
public:
  // Trailing zero bytes are stripped before decoding, and bytes that are not valid UTF-8 are read
  // as Latin-1 instead.
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    QByteArray bytes(data.data(), qsizetype(data.size()));
    while (bytes.endsWith('\0')) bytes.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return ToTagLib(utf8.hasError() ? QString::fromLatin1(bytes) : text);
  }
  // Every text is rendered as UTF-8.
  TagLib::ByteVector render(const TagLib::String& text) const override { return text.data(TagLib::String::UTF8); }
};

// The handler is static so it outlives TagLib's use of the pointer. The analysis and the save both
// install it before TagLib parses INFO texts.
void UseInfoStringHandler() {
  static const TInfoStringHandler handler;
  TagLib::RIFF::Info::Tag::setStringHandler(&handler);
}

// The high byte of id is the first character of the four-byte chunk ID.
TagLib::ByteVector ChunkId(quint32 id) {
  const char name[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
  return TagLib::ByteVector(name, 4);
}

// Unlisted format tags are named by number, e.g. "Format 2".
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

}  // namespace

int TAudioGenie3::AnalyzeWav(const QString& fileName) {
  UseInfoStringHandler();
  TagLib::RIFF::WAV::File file(EncodeFileName(fileName).constData(), true, TagLib::AudioProperties::Average);
  // An invalid file, or one without audio properties, is reported as UNKNOWN.
  if (!file.isValid() || !file.audioProperties()) return UNKNOWN;
  const TagLib::RIFF::WAV::Properties* properties = file.audioProperties();
  TakeTagLibProperties(fileName, *properties);
  FTagLib->WavFormat = FormatName(properties->format());
  FTagLib->Version = FTagLib->WavFormat;
  // The INFO texts are copied into WavInfo, where the get and set calls work on them until a save.
  if (file.hasInfoTag()) FTagLib->WavInfo = file.InfoTag()->fieldListMap();
  return WAV;
}

QString TAudioGenie3::WAVGetFormatW() const { return FTagLib ? FTagLib->WavFormat : QString(); }

QString TAudioGenie3::WAVGetTextFrameW(quint32 id) const {
  const TagLib::ByteVector key = ChunkId(id);
  return FTagLib && FTagLib->WavInfo.contains(key) ? FromTagLib(FTagLib->WavInfo[key]) : QString();
}

bool TAudioGenie3::WAVSetTextFrameW(quint32 id, const QString& text) {
  ClearError();
  const TagLib::ByteVector key = ChunkId(id);
  if (text.isEmpty())
    FTagLib->WavInfo.erase(key);  // an empty text removes the sub-chunk
  else
    FTagLib->WavInfo.insert(key, ToTagLib(text));
  return true;
}

bool TAudioGenie3::WAVSaveChangesToFileW(const QString& fileName) {
  UseInfoStringHandler();
  const TagLib::RIFF::Info::FieldListMap fields = FTagLib->WavInfo;
  qint64 newTagBytes = 64;
  // The estimate allows 64 bytes plus 16 per field and 4 per character; two fields of 10
  // characters give 64 + 2 × 56 = 176.
  for (const auto& [id, text] : fields) newTagBytes += 16 + qint64(text.size()) * 4;
  return SaveThroughCopy(
      fileName, newTagBytes,
      [&](const QString& copy) {
        TagLib::RIFF::WAV::File file(EncodeFileName(copy).constData(), false);
        if (!file.isValid()) return false;
        TagLib::RIFF::Info::Tag* info = file.InfoTag();
        const TagLib::RIFF::Info::FieldListMap existing = info->fieldListMap();
        // Every existing field is removed first, so a field erased from WavInfo disappears from
        // the copy too.
        for (const auto& [id, text] : existing) info->removeField(id);
        for (const auto& [id, text] : fields) info->setFieldText(id, text);
        // Only the INFO tag is saved, and StripNone leaves the file's other tags in place.
        return file.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripNone);
      },
      [](const QString& original, const QString& copy) {
        TFileSource a(original), b(copy);
        // The check passes only when the data chunks of the original and the copy have the same
        // length and the same bytes.
        const auto [aPos, aLength] = WavDataChunk(a);
        const auto [bPos, bLength] = WavDataChunk(b);
        if (aLength != bLength) throw TEngineError(QStringLiteral("the audio of the new file differs"));
        CompareRanges(a.File(), aPos, b.File(), bPos, aLength, QStringLiteral("the audio of the new file"));
      });
}

std::pair<qint64, qint64> WavDataChunk(TFileSource& file) {
  // The walk starts after the 12-byte RIFF header. Each chunk has an 8-byte header with a
  // little-endian size, and an odd size is followed by one pad byte, so a 16-byte "fmt " chunk at
  // 12 leads to the next chunk at 36.
  for (qint64 pos = 12; pos + 8 <= file.Size();) {
    const QByteArray header = file.ReadAt(pos, 8);
    const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
    // The returned length is cut to what the file still holds after the chunk header.
    if (header.startsWith("data")) return {pos + 8, std::min(size, file.Size() - pos - 8)};
    pos += 8 + size + (size & 1);
  }
  throw TEngineError(QStringLiteral("the WAV file has no data chunk"));
}
