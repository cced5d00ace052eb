#pragma once

#include "AudioFile.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <QString>
#include <QTemporaryDir>
#include <vector>

// A fixture of tests/data copied into a fresh folder; tests only ever change the copy.
class TScopedCopy {
public:
  explicit TScopedCopy(const QString& fixture, const QString& asName = QString());
  const QString& Path() const { return FPath; }
  QString Folder() const { return FDir.path(); }

private:
  QTemporaryDir FDir;
  QString FPath;
};

QString FixturePath(const QString& fixture);
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);
QStringList FilesIn(const QString& folder);  // hidden ones too
// Runs a tool that makes a fixture; the test fails when it cannot run or exits with an error.
void RunTool(const QString& program, const QStringList& arguments);
void RunFfmpeg(const QStringList& arguments);  // quiet, overwriting its output
// A fixture copied into a test's folder under another name, writable by its owner.
QString CopyFixtureInto(const QTemporaryDir& folder, const QString& fixture, const QString& name);

class TAudioGenie3;
class TFileSource;
// The first lines of what the library's analysis leaves for a reader, as comparable texts (the
// result, the stream's figures, its version); empty, with the reason in `error`, when it fails.
QStringList AnalysisFigures(TAudioGenie3& library, TFileSource& source, bool forShowing, QString& error);

// An independent reading of a FLAC file's block chain, to check what the engine wrote.
struct TParsedFlac {
  struct Block {
    int type;
    bool last;
    qint64 pos;
    qint64 length;  // body only
  };
  qint64 markerPos = 0;
  std::vector<Block> blocks;
  qint64 audioPos = 0;
  QByteArray streamInfo;  // the 34-byte body
  QByteArray audio;       // everything after the metadata
  int Count(int type) const;
  const Block* First(int type) const;
};
TParsedFlac ReadFlacLayout(const QString& path);

// Reads a file as the editor does before a save, lets the test change fields and options, and
// saves; false (and the engine's reason in error) when the read or the save fails.
bool SaveWithEdits(const QString& path, const std::function<void(TAudioFile&)>& edit, QString* error = nullptr);
// Reads without extracting the cover; the read must succeed.
std::unique_ptr<TAudioFile> ReadQuietly(const QString& path);
