/*
 * Analyses a file by its content and saves TagLib-edited tags through a full copy of it.
 * AUDIOAnalyzeFileW reads the first 16 bytes once, tries MP4, then ASF, then RIFF WAVE, and passes
 * anything else to the MPEG analysis; TagLib state is made only for MP4 and ASF. TTagLibSource
 * serves TagLib's reads from the open source until WriteInto points it at a copy's descriptor;
 * from then on, reads, writes, shifts and truncation act on the copy within a size limit. A
 * failure is kept in FWriteError instead of thrown, so later writes are refused, and CheckWrites
 * raises it after TagLib returns. SaveThroughCopy runs these steps in order: copy, redirect, save,
 * check, flush, compare payloads, commit.
 */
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

#include <cerrno>
#include <unistd.h>

TAudioGenie3::TAudioGenie3() = default;

// Only the ID3v2 padding key is known; every other key throws rather than returning a default.
int TAudioGenie3::GetConfigValueW(int key) {
  if (key == CF_ID3V2PADDINGSIZE) return FID3v2PaddingSize;
  throw TEngineError(QStringLiteral("Unknown configuration key %1").arg(key));
}

// A negative padding or any other key throws, and the stored padding stays unchanged.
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
  // The first four bytes are the atom's big-endian size. For example, size 32 with "ftyp" in a
  // 1000-byte file passes; size 4, or a size larger than the file, fails.
  if (head.size() < 8) return false;
  const QByteArrayView type = QByteArrayView(head).sliced(4, 4);
  if (type != "ftyp" && type != "free" && type != "wide" && type != "skip" && type != "moov") return false;
  const quint32 size = qFromBigEndian<quint32>(head.constData());
  return size == 1 || (size >= 8 && size <= fileSize);
}

// Compared with the whole 16-byte head, so only a file whose first 16 bytes are exactly these
// counts as ASF.
const QByteArray kAsfHeader = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");

bool LooksLikeRiff(const QByteArray& head) {
  // Bytes 4 to 7, the RIFF size, are not checked; only the two magic words are.
  return (head.startsWith("RIFF") || head.startsWith("RF64")) && head.mid(8, 4) == "WAVE";
}
}  // namespace

bool StartsLikeContainer(TFileSource& file) {
  // A file shorter than 16 bytes gives a shorter head, which every test rejects, and also never
  // equals the 16-byte ASF header.
  const QByteArray head = file.ReadAt(0, 16);
  return LooksLikeMp4(head, file.Size()) || head == kAsfHeader || LooksLikeRiff(head);
}

// Each analysis starts from here, so results from an earlier file cannot leak into this one's
// getters or its save.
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

// This splits by signature only: ASF, then RIFF or RF64 without the WAVE check, and MP4 for
// anything else.
std::vector<std::pair<qint64, qint64>> TAudioGenie3::AudioPayloadRanges(TFileSource& file) {
  const QByteArray head = file.ReadAt(0, 16);
  if (head == kAsfHeader) return {AsfDataObject(file)};
  if (head.startsWith("RIFF") || head.startsWith("RF64")) return {WavDataChunk(file)};
  return Mp4MediaRanges(file);
}

TTagLibSource::TTagLibSource(TFileSource& source, const QString& fileName)
    : FSource(source), FName(EncodeFileName(fileName)) {}

// While a copy is active, a read is bounded by the copy's current size. For example, with size
// 100, FPos 90 and length 4096, it returns 10 bytes. A short read shrinks the vector to what
// arrived.
TagLib::ByteVector TTagLibSource::readBlock(unsigned long length) {
  if (FCopy >= 0) {
    const quint64 left = FCopySize > FPos ? quint64(FCopySize - FPos) : 0;
    TagLib::ByteVector bytes(uint(std::min<quint64>(length, left)), '\0');
    const qint64 got = ReadCopy(FPos, bytes.data(), bytes.size());
    bytes.resize(uint(got));
    FPos += bytes.size();
    return bytes;
  }
  const QByteArray bytes = FSource.ReadAt(FPos, qint64(length));
  FPos += bytes.size();
  return TagLib::ByteVector(bytes.constData(), uint(bytes.size()));
}

void TTagLibSource::seek(long offset, Position p) {
  // The position is clamped at 0 but not at the end, so reads past the end simply return fewer
  // bytes.
  const qint64 base = p == Beginning ? 0 : p == Current ? FPos : length();
  FPos = std::max<qint64>(0, base + offset);
}

long TTagLibSource::length() { return long(FCopy >= 0 ? FCopySize : FSource.Size()); }

// The copy starts as a byte-for-byte copy of the source, so its size starts at the source's size.
void TTagLibSource::WriteInto(int copy, qint64 limit) {
  FCopy = copy;
  FCopySize = FSource.Size();
  FLimit = limit;
}

namespace {
QString GrewWithoutEnd() {
  return QStringLiteral("The file's structure is damaged: writing its tag made it grow without end; it is left as it is");
}
}  // namespace

void TTagLibSource::CheckWrites() const {
  if (FWriteError == EFBIG) throw TEngineError(GrewWithoutEnd());  // past the copy's limit
  if (FWriteError) throw TEngineError(QStringLiteral("Cannot write the new tag: ") + SystemReason(FWriteError));
}

// Only the first failure is kept; a read returning -1 stores errno, and a short read stores EIO.
qint64 TTagLibSource::ReadCopy(qint64 pos, char* data, qint64 count) {
  const qint64 got = ReadAllAt(FCopy, data, count, pos);
  // Reads stay within the copy's length: less is a failure, and what TagLib writes after it is not trusted.
  if (got != count && !FWriteError) FWriteError = got < 0 ? errno : EIO;
  return std::max<qint64>(got, 0);
}

bool TTagLibSource::WriteCopy(qint64 pos, const char* data, qint64 count) {
  if (FCopy < 0 || FWriteError) return false;
  // Going past the limit records EFBIG, which also blocks every later write, truncate and insert.
  if (pos < 0 || pos + count > FLimit) {
    FWriteError = EFBIG;
    return false;
  }
  try {
    WriteAllAt(FCopy, data, count, pos);
  } catch (int error) {
    FWriteError = error;
    return false;
  }
  // Writing inside the copy leaves its size alone; only writing past the end grows it, and only
  // truncate shrinks it.
  FCopySize = std::max(FCopySize, pos + count);
  return true;
}

void TTagLibSource::writeBlock(const TagLib::ByteVector& data) {
  if (WriteCopy(FPos, data.data(), data.size())) FPos += data.size();
}

// Moves the bytes from `from` to the copy's end by `by`, in 1 MiB chunks. For example, with size
// 10, from 4 and by 3, bytes 4..10 go to 7..13, last chunk first.
void TTagLibSource::Shift(qint64 from, qint64 by) {
  constexpr qint64 kChunk = 1 << 20;
  QByteArray buffer;
  const auto move = [&](qint64 pos, qint64 count) {
    buffer.resize(count);
    return ReadCopy(pos, buffer.data(), count) == count && WriteCopy(pos + by, buffer.constData(), count);
  };
  const qint64 end = FCopySize;
  if (by > 0) {  // from the end backwards, so that nothing is overwritten before it moved
    for (qint64 at = end; at > from;) {
      const qint64 count = std::min(kChunk, at - from);
      at -= count;
      if (!move(at, count)) return;
    }
  } else if (by < 0) {
    for (qint64 at = from; at < end; at += kChunk)
      if (!move(at, std::min(kChunk, end - at))) return;
    // After a move toward the start, the end still holds stale bytes, so the copy is cut to
    // end+by.
    truncate(long(end + by));
  }
}

void TTagLibSource::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
  if (FCopy < 0 || FWriteError) return;
  // The replaced range is clamped to the copy's end. For example, start 10, replace 5 and 8 new
  // bytes give from 15 and a shift of +3, then the 8 bytes are written at 10.
  const qint64 from = std::min<qint64>(qint64(start) + qint64(replace), FCopySize);
  Shift(from, qint64(data.size()) - (from - qint64(start)));
  WriteCopy(qint64(start), data.data(), data.size());
}

void TTagLibSource::removeBlock(unsigned long start, unsigned long length) { insert(TagLib::ByteVector(), start, length); }

void TTagLibSource::truncate(long length) {
  if (FCopy < 0 || FWriteError) return;
  // A negative length truncates to 0, and a length past the limit records EFBIG without
  // truncating.
  if (length > FLimit)
    FWriteError = EFBIG;
  else if (::ftruncate(FCopy, off_t(std::max<long>(length, 0))) != 0)
    FWriteError = errno;
  else
    FCopySize = std::max<long>(length, 0);
}

void TAudioGenie3::TakeTagLibProperties(qint64 fileSize, const TagLib::AudioProperties& properties) {
  FFileSize = fileSize;
  // TagLib reports milliseconds; the stream keeps seconds.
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
                                   const std::function<bool(const TLibraryFile&, const QString&)>& save,
                                   const std::function<void(TFileSource&, TFileSource&)>& samePayload) {
  // Taking Parsed empties it, so a second save without a fresh analysis throws.
  const TLibraryFile parsed = std::exchange(FTagLib->Parsed, {});
  if (!parsed.File || !parsed.Stream) throw TEngineError(QStringLiteral("The file was not analysed for a save"));
  TFileSource& original = file.Source();
  TSafeRewrite copy(file);
  copy.CopyRange(original, 0, original.Size());
  copy.Finish();
  // For example, a 5,000,000-byte file with 2,000 new tag bytes gets a limit of 6,050,576.
  const qint64 limit = original.Size() + newTagBytes + kGrowthSlack;
  parsed.Stream->WriteInto(copy.Descriptor(), limit);
  const bool saved = save(parsed, copy.LibraryPath());
  // Write errors are raised before TagLib's own result, so the user sees the system's reason.
  parsed.Stream->CheckWrites();
  TFileSource& written = copy.Source();  // read again once, after every write
  // Reaching the limit exactly counts as unbounded growth, because writes past it were refused.
  if (written.Size() >= limit) throw TEngineError(GrewWithoutEnd());
  if (!saved) throw TEngineError(QStringLiteral("TagLib could not save the tag"));
  copy.Finish();  // what TagLib wrote must reach the disk before the copy replaces the file
  // Commit runs only when samePayload returns normally; otherwise the original file stays in
  // place.
  samePayload(original, written);
  copy.Commit();
}
