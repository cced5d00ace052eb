// Any bytes under a .flac name: the analysis, the probes, the reader with cover extraction and
// a save must end in success or a clear failure, never a crash, a hang or a runaway allocation.
#include "AudioFile.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("input.flac"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  TAudioFile reader;
  reader.TmpDir = dir.path() + u'/';
  const bool read = reader.ReadFromFile(path);
  if (read) {
    TAudioFile writer;
    writer.TmpDir = reader.TmpDir;
    writer.TrackTitle = QStringLiteral("fuzz");
    writer.KeepImage = true;
    writer.PreserveTags = true;
    writer.SaveTag(path);
  }
  reader.ReplayGainFactor(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 64))));
  return 0;
}
