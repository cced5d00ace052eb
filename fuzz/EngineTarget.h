#pragma once

// Any bytes under one format's file name: the analysis, the probes, the reader with cover
// extraction, a save (with a new cover or the old one kept) and a removal must end in success or
// a clear failure, never a crash, a hang or a runaway allocation. What reports success is held
// to it: a saved file reads back with the new title, a cleared one without, and both keep the
// audio payload of the input.
#include "AudioFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace fuzz {
inline void Require(bool condition, const char* what, const QString& detail = QString()) {
  if (condition) return;
  std::fprintf(stderr, "oracle: %s %s\n", what, qPrintable(detail));
  std::abort();
}

inline QString WriteInput(const QTemporaryDir& dir, const QString& name, const uint8_t* data, size_t size) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  file.write(reinterpret_cast<const char*>(data), qint64(size));
  return path;
}

inline QString Cover(const QTemporaryDir& dir) {
  // The smallest PNG there is: one pixel.
  static const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
  const QString path = dir.filePath(QStringLiteral("cover.png"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(png);
  return path;
}
}  // namespace fuzz

inline int FuzzReadAndSave(const uint8_t* data, size_t size, const char* extension) {
  static QTemporaryDir dir;
  const QString path = fuzz::WriteInput(dir, QStringLiteral("input") + QLatin1String(extension), data, size);
  if (path.isEmpty()) return 0;
  TAudioFile reader;
  reader.TmpDir = dir.path() + u'/';
  if (!reader.ReadFromFile(path)) return 0;
  const QString payload = TAudioFile::AudioPayloadMD5(path);
  TAudioFile writer;
  writer.TmpDir = reader.TmpDir;
  writer.TrackTitle = QStringLiteral("fuzz");
  writer.PreserveTags = true;
  if (size > 0 && (data[size - 1] & 1)) writer.ImageFn = fuzz::Cover(dir);
  else writer.KeepImage = true;
  if (writer.SaveTag(path) && !payload.isEmpty()) {
    TAudioFile saved;
    saved.ReadCover = false;
    fuzz::Require(saved.ReadFromFile(path), "a saved file does not read back:", saved.ErrorMsg);
    fuzz::Require(saved.TrackTitle == QLatin1String("fuzz"), "a saved title is not there:", saved.TrackTitle);
    fuzz::Require(TAudioFile::AudioPayloadMD5(path) == payload, "a save changed the audio");
  }
  TAudioFile remover;
  if (remover.RemoveTag(path) && !payload.isEmpty()) {
    TAudioFile removed;
    removed.ReadCover = false;
    fuzz::Require(removed.ReadFromFile(path), "a cleared file does not read back:", removed.ErrorMsg);
    fuzz::Require(removed.TrackTitle.isEmpty(), "a removal left the title:", removed.TrackTitle);
    fuzz::Require(TAudioFile::AudioPayloadMD5(path) == payload, "a removal changed the audio");
  }
  return 0;
}
