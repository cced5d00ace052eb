#pragma once

#include "BackgroundReader.h"
#include "TagColumns.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

// What the browser's tag columns show of one file, or why it could not be read.
struct TTagColumnValues {
  QString Path;
  QStringList Values;  // in the columns' order (TTagColumn)
  int DurationSecs = 0;
  QString Error;
  qint64 Size = 0;  // the file as it was read, to tell a later change
  QDateTime Modified;
};

// Reads files' tags with the engine on one thread per core and hands each file's values to the
// receiver in the files' order as they come, a slice at a time (TBackgroundReader), so the window
// answers while a large folder fills. A new Read, Stop or the reader's end stops the pass under
// way; nothing of a stopped pass reaches the receiver.
class TTagColumnReader : public QObject {
  Q_OBJECT
public:
  explicit TTagColumnReader(QObject* parent = nullptr) : QObject(parent) {}

  void Read(const QStringList& paths);
  void Stop() { FReader.Stop(); }
  bool Busy() const { return FReader.Busy(); }

Q_SIGNALS:
  void FileRead(const TTagColumnValues& values);
  void AllRead();

private:
  TBackgroundReader FReader;
};
