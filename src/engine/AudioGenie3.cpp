#include "AudioGenie3.h"

#include "AudioGenie3TagLib.h"
#include "EngineError.h"
#include "FileReader.h"
#include "Mp4Atoms.h"
#include "RiffChunks.h"
#include "SafeRewrite.h"
#include "UnitRoutines.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <taglib/audioproperties.h>
#include <taglib/taglib.h>

TAudioGenie3::TAudioGenie3() = default;

int TAudioGenie3::GetConfigValueW(int key) {
  if (key == CF_ID3V2PADDINGSIZE) return FID3v2PaddingSize;
  throw TEngineError(QStringLiteral("Unknown configuration key %1").arg(key));
}

void TAudioGenie3::SetConfigValueW(int key, int value) {
  if (key != CF_ID3V2PADDINGSIZE || value < 0)
    throw TEngineError(QStringLiteral("Invalid configuration value %1 for key %2").arg(value).arg(key));
  FID3v2PaddingSize = value;
}

QString TAudioGenie3::GetAudioGenieVersionW() const {
  return QStringLiteral("Tagwright engine %1 (TagLib %2.%3.%4)")
      .arg(QStringLiteral(TAGWRIGHT_VERSION))
      .arg(TAGLIB_MAJOR_VERSION)
      .arg(TAGLIB_MINOR_VERSION)
      .arg(TAGLIB_PATCH_VERSION);
}

TAudioGenie3::~TAudioGenie3() = default;

namespace {
// An MP4 file starts with an atom whose size fits the file (or is 1: a 64-bit size follows),
// usually "ftyp", but "free", "wide", "skip" and "moov" come first in some files too.
bool LooksLikeMp4(const QByteArray& head, qint64 fileSize) {
  if (head.size() < 8) return false;
  const QByteArrayView type = QByteArrayView(head).sliced(4, 4);
  if (type != "ftyp" && type != "free" && type != "wide" && type != "skip" && type != "moov") return false;
  const quint32 size = qFromBigEndian<quint32>(head.constData());
  return size == 1 || (size >= 8 && size <= fileSize);
}

const QByteArray kAsfHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");

bool LooksLikeRiff(const QByteArray& head) {
  return (head.startsWith("RIFF") || head.startsWith("RF64")) && head.mid(8, 4) == "WAVE";
}
}  // namespace

bool StartsLikeContainer(TFileSource& file) {
  const QByteArray head = file.ReadAt(0, 16);
  return LooksLikeMp4(head, file.Size()) || head == kAsfHeader || LooksLikeRiff(head);
}

void TAudioGenie3::Reset(const QString& fileName) {
  FFileName = fileName;
  FStream = {};
  FTag.Clear();
  FTagResult = ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
  FID3v1.clear();
  FID3v2Size = FLeadingTagsSize = FAPESize = FFileSize = 0;
  FNewTrailingTag.reset();
  FLeadingTagCount = 0;
  FDropLeadingTags = false;
  FTagLib.reset();
  FWav.reset();
}

int TAudioGenie3::AUDIOAnalyzeFileW(const QString& fileName) {
  TFileSource source(fileName);
  return AUDIOAnalyzeFileW(source);
}

int TAudioGenie3::AUDIOAnalyzeFileW(TFileSource& source, bool forShowing) {
  const QString& fileName = source.FileName();
  Reset(fileName);
  // By content, not by name: the container's own signature decides. One open serves every step.
  const QByteArray head = source.ReadAt(0, 16);
  const bool mp4 = LooksLikeMp4(head, source.Size());
  // TagLib's state only for the containers it reads: it costs as much to make as a small file's
  // header costs to read.
  if (mp4 || head == kAsfHeader) FTagLib = std::make_unique<TTagLibState>();
  if (mp4) return forShowing ? ShowMp4(source) : AnalyzeMp4(source, fileName);
  if (head == kAsfHeader) return AnalyzeAsf(source, fileName, forShowing);
  if (LooksLikeRiff(head)) return AnalyzeWav(source);
  return AnalyzeMpeg(source);
}

std::vector<std::pair<qint64, qint64>> TAudioGenie3::AudioPayloadRanges(TFileSource& file) {
  const QByteArray head = file.ReadAt(0, 16);
  if (head == kAsfHeader) return {AsfDataObject(file)};
  if (head.startsWith("RIFF") || head.startsWith("RF64")) return {WavDataChunk(file)};
  return Mp4MediaRanges(file);
}

TTagLibSource::TTagLibSource(TFileSource& source, const QString& fileName)
    : FSource(source), FName(EncodeFileName(fileName)) {}

TagLib::ByteVector TTagLibSource::readBlock(unsigned long length) {
  const QByteArray bytes = FSource.ReadAt(FPos, qint64(length));
  FPos += bytes.size();
  return TagLib::ByteVector(bytes.constData(), uint(bytes.size()));
}

void TTagLibSource::seek(long offset, Position p) {
  const qint64 base = p == Beginning ? 0 : p == Current ? FPos : FSource.Size();
  FPos = std::max<qint64>(0, base + offset);
}

long TTagLibSource::length() { return long(FSource.Size()); }

void TAudioGenie3::TakeTagLibProperties(qint64 fileSize, const TagLib::AudioProperties& properties) {
  FFileSize = fileSize;
  FStream.Duration = properties.lengthInMilliseconds() / 1000.0;
  FStream.BitRate = properties.bitrate();
  FStream.SampleRate = properties.sampleRate();
  FStream.Channels = properties.channels();
  FStream.ChannelMode = ChannelCountName(FStream.Channels);
}

QString TAudioGenie3::AUDIOGetVersionW() const { return FTagLib ? FTagLib->Version : QString(); }

namespace {
constexpr qint64 kGrowthSlack = 1 << 20;  // headers, padding, alignment
}  // namespace

void TAudioGenie3::SaveThroughCopy(TWriteTarget& file, qint64 newTagBytes,
                                   const std::function<bool(const QString&)>& save,
                                   const std::function<void(TFileSource&, TFileSource&)>& samePayload) {
  TFileSource& original = file.Source();
  TSafeRewrite copy(file);
  copy.CopyRange(original, 0, original.Size());
  copy.Finish();
  const qint64 limit = original.Size() + newTagBytes + kGrowthSlack;
  bool saved;
  {
    const TFileSizeLimit bounded(limit);
    saved = save(copy.LibraryPath());
  }
  if (copy.Source().Size() >= limit)
    throw TEngineError(QStringLiteral("The file's structure is damaged: writing its tag made it grow without end; "
                                      "it is left as it is"));
  if (!saved) throw TEngineError(QStringLiteral("TagLib could not save the tag"));
  copy.Finish();  // what TagLib wrote must reach the disk before the copy replaces the file
  samePayload(original, copy.Source());
  copy.Commit();
}
