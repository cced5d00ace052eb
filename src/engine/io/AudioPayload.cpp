// MD5value: the MD5 of a file's audio payload, every byte that is not tag, so that a user can
// see that a save left the audio as it was. Read only when asked: it reads the whole file.
#include "AudioPayload.h"

#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"

#include <QCryptographicHash>

namespace {
constexpr qint64 kChunk = 1 << 16;
}  // namespace

void AddPayloadRange(QCryptographicHash& md5, TFileSource& file, qint64 from, qint64 length) {
  if (from < 0 || length < 0 || from + length > file.Size())
    throw TEngineError(QStringLiteral("the audio lies past the end of the file"));
  for (qint64 pos = from; pos < from + length;) {
    const QByteArray chunk = file.ReadAt(pos, std::min(from + length - pos, kChunk));
    if (chunk.isEmpty()) throw TEngineError(QStringLiteral("the audio cannot be read"));
    md5.addData(chunk);
    pos += chunk.size();
  }
}

QString PayloadDigest(const QCryptographicHash& md5) { return QString::fromLatin1(md5.result().toHex()); }

QString TAudioFile::AudioPayloadMD5(const QString& fileName) {
  TAudioFile file;
  file.ReadCover = false;
  file.ComputeAudioMD5 = true;
  return file.ReadFromFile(fileName) ? file.MD5value : QString();
}

bool TAudioFile::HashRanges(const QString& fileName, const std::vector<std::pair<qint64, qint64>>& ranges) {
  try {
    TFileSource& file = Source();
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (const auto& [from, length] : ranges) AddPayloadRange(md5, file, from, length);
    MD5value = PayloadDigest(md5);
    return true;
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}
