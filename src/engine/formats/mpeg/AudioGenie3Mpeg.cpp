// The library's analysis family for MPEG audio (and True Audio, whose ID3 tags it handles):
// the stream, the tags around it, and the MD5 value of the audio without them.
#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "FileReader.h"
#include "FrameCodeName.h"
#include "TagBounds.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <cstring>

namespace {

struct TagRegions {
  qint64 id3v2 = 0;    // the first tag at the start, footer included: the one read and written
  qint64 leading = 0;  // every ID3v2 tag in a row at the start (some taggers add one before another)
  int leadingCount = 0;
  qint64 ape = 0;    // in front of the ID3v1 block, header included; with an ID3v1 block in front of it
  QByteArray id3v1;  // the last 128 bytes when they are an ID3v1 block
};

// The size of the ID3v2 tag at pos, or 0 when there is none that fits the file.
qint64 Id3v2TagAt(TFileSource& file, qint64 pos) {
  char head[10];
  if (!file.PeekExactly(pos, head, sizeof head) || std::memcmp(head, "ID3", 3) != 0 ||
      ((head[6] | head[7] | head[8] | head[9]) & 0x80))
    return 0;
  const qint64 size = 10 + DecodeSyncSafe(reinterpret_cast<const uchar*>(head + 6), 4) + ((head[5] & 0x10) ? 10 : 0);
  return size <= file.Size() - pos ? size : 0;
}

TagRegions FindTags(TFileSource& file) {
  TagRegions tags;
  tags.id3v2 = tags.leading = Id3v2TagAt(file, 0);
  tags.leadingCount = tags.id3v2 > 0 ? 1 : 0;
  for (qint64 next; tags.leading > 0 && (next = Id3v2TagAt(file, tags.leading)) > 0; ++tags.leadingCount)
    tags.leading += next;
  char last[128];
  // An APEv2 footer that ends the file leaves no room for an ID3v1 block behind it.
  if (file.Size() - tags.id3v2 >= 128 && file.PeekExactly(file.Size() - 128, last, sizeof last) &&
      std::memcmp(last, "TAG", 3) == 0 && std::memcmp(last + 96, "APETAGEX", 8) != 0)
    tags.id3v1 = QByteArray(last, sizeof last);
  const qint64 footerAt = file.Size() - tags.id3v1.size() - 32;
  char footer[32];
  if (file.PeekExactly(footerAt, footer, sizeof footer) && std::memcmp(footer, "APETAGEX", 8) == 0) {
    const qint64 size = qFromLittleEndian<quint32>(footer + 12) + ((uchar(footer[23]) & 0x80) ? 32 : 0);
    if (size >= 32 && footerAt + 32 - size >= tags.id3v2) tags.ape = size;
  }
  // mutagen appends an APEv2 tag behind the ID3v1 block: that block goes with the APEv2 tag, so
  // that the audio ends in front of both and a removal takes both. The fields read and written
  // are a last block's only.
  const qint64 apeStart = file.Size() - tags.ape;
  char tag[3];
  if (tags.ape > 0 && tags.id3v1.isEmpty() && apeStart - 128 >= tags.leading && file.PeekExactly(apeStart - 128, tag, 3) &&
      std::memcmp(tag, "TAG", 3) == 0)
    tags.ape += 128;
  return tags;
}

// The values of a text frame: its zero characters (bytes, or UTF-16 units) separate them.
qint64 TextValues(const QByteArray& data) {
  const bool utf16 = !data.isEmpty() && (data.at(0) == 1 || data.at(0) == 2);
  qint64 zeros = 0;
  for (qsizetype i = 1; i + (utf16 ? 1 : 0) < data.size(); i += utf16 ? 2 : 1)
    zeros += data.at(i) == 0 && (!utf16 || data.at(i + 1) == 0);
  return zeros + 1;
}
}  // namespace

void CheckID3Frames(const TID3v2Tag& tag) {
  qint64 texts = 0;
  for (const TID3v2Frame& frame : tag.Frames) {
    const QString id = FrameIDToString(frame.ID).remove(QChar(0));
    const QString what = QStringLiteral("The ID3v2 frame %1").arg(id);
    const bool text = id.startsWith(u'T') || id.startsWith(u'W') || id == QLatin1String("COMM") || id == QLatin1String("USLT");
    TagBounds::CheckSize(frame.Stream.size(), text ? TagBounds::kMaxTextBytes : TagBounds::kMaxPictureBytes, what);
    if (!text) continue;
    TagBounds::CheckCount(TextValues(frame.Stream), TagBounds::kMaxItems, what);
    texts += frame.Stream.size();
  }
  TagBounds::CheckSize(texts, TagBounds::kMaxTagTextBytes, QStringLiteral("The texts of the ID3v2 tag"));
}

void TAudioGenie3::LoadTagsAround(TFileSource& file) {
  FFileSize = file.Size();
  const TagRegions tags = FindTags(file);
  FID3v2Size = tags.id3v2;
  FLeadingTagsSize = tags.leading;
  FLeadingTagCount = tags.leadingCount;
  FAPESize = tags.ape;
  FID3v1 = tags.id3v1;
  FTagResult = ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
  if (FID3v2Size <= 0) return;
  TagBounds::CheckSize(FID3v2Size, TagBounds::kMaxTagBytes, QStringLiteral("The ID3v2 tag"));
  if (file.Device().seek(0)) FTagResult = FTag.LoadFromStream(file.Device());
  if (FTag.FramesCut) TagBounds::CheckCount(FTag.FrameCount() + 1, TagBounds::kMaxItems, QStringLiteral("The ID3v2 tag"));
  CheckID3Frames(FTag);
}

void TAudioGenie3::ID3LoadTagsW(TFileSource& file) {
  Reset(file.FileName());
  LoadTagsAround(file);
}

int TAudioGenie3::AnalyzeMpeg(TFileSource& file) {
  LoadTagsAround(file);
  if (char magic[4]; file.PeekExactly(FLeadingTagsSize, magic, 4) && std::memcmp(magic, "TTA1", 4) == 0) return TTA;
  FStream = AnalyzeMpegStream(file, FLeadingTagsSize, FFileSize - FAPESize - FID3v1.size());
  return FStream.Valid ? MPEG : UNKNOWN;
}

QString TAudioGenie3::GetMD5ValueFromFileW(const QString& fileName) {
  TFileSource file(fileName);
  return GetMD5ValueFromFileW(file);
}

QString TAudioGenie3::GetMD5ValueFromFileW(TFileSource& file) {
  const TagRegions tags = FindTags(file);
  QCryptographicHash md5(QCryptographicHash::Md5);
  const qint64 end = file.Size() - tags.ape - tags.id3v1.size();
  for (qint64 pos = tags.leading; pos < end;) {
    const QByteArray chunk = file.ReadAt(pos, std::min<qint64>(end - pos, 1 << 16));
    if (chunk.isEmpty()) throw TEngineError(QStringLiteral("Cannot read \"%1\"").arg(file.FileName()));
    md5.addData(chunk);
    pos += chunk.size();
  }
  return QString::fromLatin1(md5.result().toHex());
}

QString TAudioGenie3::ID3V2GetVersionW() const {
  return FID3v2Size > 0 ? QStringLiteral("2.%1").arg(FTag.MajorVersion) : QString();
}

int TAudioGenie3::ID3V2GetEncodingW(quint32 frameId) const {
  const int index = FTag.FrameExists(QString::fromLatin1(FrameCodeName(frameId)));
  if (index < 0 || FTag.Frames[size_t(index)].Stream.isEmpty()) return -1;
  const int encoding = uchar(FTag.Frames[size_t(index)].Stream.at(0));
  return encoding <= 3 ? encoding : 0;
}
