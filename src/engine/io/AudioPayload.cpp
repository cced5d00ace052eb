// MD5value: the MD5 of a file's audio payload, every byte that is not tag, so that a user can
// see that a save left the audio as it was. Read only when asked: it reads the whole file.
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "OggPages.h"

#include <QCryptographicHash>

namespace {
constexpr qint64 kChunk = 1 << 16;

void AddRange(QCryptographicHash& md5, TFileSource& file, qint64 from, qint64 length) {
  if (from < 0 || length < 0 || from + length > file.Size())
    throw TEngineError(QStringLiteral("the audio lies past the end of the file"));
  for (qint64 pos = from; pos < from + length;) {
    const QByteArray chunk = file.ReadAt(pos, std::min(from + length - pos, kChunk));
    if (chunk.isEmpty()) throw TEngineError(QStringLiteral("the audio cannot be read"));
    md5.addData(chunk);
    pos += chunk.size();
  }
}

QString Hex(const QCryptographicHash& md5) { return QString::fromLatin1(md5.result().toHex()); }
}  // namespace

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
    for (const auto& [from, length] : ranges) AddRange(md5, file, from, length);
    MD5value = Hex(md5);
    return true;
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}

bool TAudioFile::HashID3Payload(const QString& fileName) {
  MD5value = AG->GetMD5ValueFromFileW(Source());
  return true;
}

bool TAudioFile::HashFLACPayload(const QString& fileName) {
  return HashRanges(fileName, {{Info.Flac.MetaEndPos, Info.FileSize - Info.Flac.MetaEndPos}});
}

bool TAudioFile::HashOggPayload(const QString& fileName) {
  // The audio pages as a rebuild keeps them: everything but their sequence numbers and
  // checksums, which change when the header needs another number of pages.
  try {
    TFileSource& file = Source();
    QCryptographicHash md5(QCryptographicHash::Md5);
    qint64 pos = Info.Ogg.HeaderEnd;
    // Audio that shares the setup header's page counts as the page a rebuild gives it.
    const QByteArray& rest = Info.Ogg.AudioRest;
    if (Info.Ogg.AudioOnHeaderPage) md5.addData(rest.left(18) + rest.mid(26));
    for (; IsOggPageAt(file, pos);) {
      const TOggPage page = ReadOggPage(file, pos);
      md5.addData(page.Header.left(18));
      md5.addData(page.Header.mid(26));
      AddRange(md5, file, page.DataPos(), page.DataSize);
      pos = page.End();
    }
    AddRange(md5, file, pos, file.Size() - pos);
    MD5value = Hex(md5);
    return true;
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}
