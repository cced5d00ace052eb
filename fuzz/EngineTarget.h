#pragma once

// Any bytes under one format's file name: the analysis, the probes, the reader with cover
// extraction and a save must end in success or a clear failure, never a crash, a hang or a
// runaway allocation.
#include "AudioFile.h"

#include <QFile>
#include <QTemporaryDir>

inline int FuzzReadAndSave(const uint8_t* data, size_t size, const char* extension) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("input") + QLatin1String(extension));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  TAudioFile reader;
  reader.TmpDir = dir.path() + u'/';
  if (reader.ReadFromFile(path)) {
    TAudioFile writer;
    writer.TmpDir = reader.TmpDir;
    writer.TrackTitle = QStringLiteral("fuzz");
    writer.KeepImage = true;
    writer.PreserveTags = true;
    writer.SaveTag(path);
  }
  return 0;
}
