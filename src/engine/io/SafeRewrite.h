#pragma once

#include "NativeFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>

// The one way a file is rewritten. The new content goes to a uniquely named file in the same
// folder as the real file (a symbolic link is followed and stays a link), with the original's
// permissions; every write is checked, the data is flushed to disk, and Commit() replaces the
// original with one atomic rename. Until then the original is untouched; a rewrite that is
// never committed removes its temporary file. Failures raise TEngineError.
class TSafeRewrite {
public:
  explicit TSafeRewrite(const QString& fileName);
  ~TSafeRewrite();
  TSafeRewrite(const TSafeRewrite&) = delete;
  TSafeRewrite& operator=(const TSafeRewrite&) = delete;

  void Write(const QByteArray& data);
  // Copies [from, from + length) of source in chunks; memory stays flat whatever the length.
  void CopyRange(QFile& source, qint64 from, qint64 length);
  // Flushes and syncs; the temporary file is then complete and can be verified.
  void Finish();
  QString TempFileName() const { return FTemp.fileName(); }
  // While it is written, the temporary file is locked so that no other save takes it for one a
  // killed process left. Steps that lease the temporary file themselves release it first.
  void Unlock();
  void Commit();

private:
  void CommitIntoLinkedFile();

  QString FTarget;
  TFile FTemp{QString()};
  bool FCommitted = false;
};

// A file with several hard links is saved by writing the new content into it, with the old
// content kept beside it until that is done; a save cut short there is undone by this, which
// every save and removal runs first.
void RecoverInterruptedSave(const QString& fileName);

// Temporary files of this file's earlier rewrites that a killed process left (no live rewrite
// holds their lock) are removed; only the program's own naming, only for this file. Every save
// and removal runs it first.
void RemoveStaleTemporaryFiles(const QString& fileName);

// Writes a whole small file (an extracted picture, say) through the same protocol: a file or
// link already at that name is replaced, never written through.
void WriteFileReplacing(const QString& fileName, QFile& source, qint64 from, qint64 length);
void WriteFileReplacing(const QString& fileName, const QByteArray& data);

// Overwrites [pos, pos + data.size()) of an existing file with one write call and syncs it.
// Only for changes that move nothing behind them: within the file, or (MayGrow) a tag at its
// end that is not shorter than the one it replaces.
enum class TInPlace { WithinFile, MayGrow };
void WriteInPlace(const QString& fileName, qint64 pos, const QByteArray& data,
                  TInPlace mode = TInPlace::WithinFile);

// Cuts the file to `size` bytes (a tag at its end) and syncs it.
void TruncateFile(const QString& fileName, qint64 size);

// While one lives, no file of this process can grow past `limit` bytes: a write past it fails
// with EFBIG instead of raising SIGXFSZ. For steps that trust numbers in a file they did not
// check (TagLib's writers), so that a crafted file cannot make them write without end.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(qint64 limit);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  struct Saved;
  std::unique_ptr<Saved> FSaved;
};

// Raises "<what> differs" when the two ranges of equal length are not byte for byte the same.
void CompareRanges(QFile& a, qint64 aFrom, QFile& b, qint64 bFrom, qint64 length,
                   const QString& what);
