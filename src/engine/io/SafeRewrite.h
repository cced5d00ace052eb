#pragma once

#include "FileReader.h"
#include "HeldFile.h"
#include "NativeFile.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

// The one way a file is rewritten. The new content goes to a file of its own in the same folder
// as the target (a symbolic link the user named was resolved when the target was opened, so it
// stays a link), with the target's owner, mode and extended attributes; every write is checked,
// the data is flushed to disk, and Commit() puts it in the target's place with one atomic
// rename. Until then the target is untouched. Where the file system allows it the copy is
// anonymous (O_TMPFILE) and gets a hidden name only just before the rename, so that a process
// killed at any other moment leaves nothing behind; elsewhere it is a hidden file from the start,
// locked while it lives, which the next save of the file removes after a kill. A rewrite that is
// never committed leaves nothing. Failures raise TEngineError.
class TSafeRewrite {
public:
  explicit TSafeRewrite(TWriteTarget& target);
  TSafeRewrite(TSafeRewrite&& other) noexcept;
  ~TSafeRewrite();
  TSafeRewrite(const TSafeRewrite&) = delete;
  TSafeRewrite& operator=(const TSafeRewrite&) = delete;

  void Write(const QByteArray& data);
  // Copies [from, from + length) of source in chunks; memory stays flat whatever the length.
  void CopyRange(TFileSource& source, qint64 from, qint64 length);
  // The same, each chunk read back from the copy right after its write and compared with the
  // bytes read from the source: the range is proved equal without reading either file again.
  // Where the range begins in the copy, which the caller's analysis of the copy must confirm.
  qint64 CopyRangeChecked(TFileSource& source, qint64 from, qint64 length);
  // Flushes to disk; the copy is then complete and can be verified. In a batch the flush is
  // left to the group's commit, which flushes all its copies at once before any rename.
  void Finish();
  // What was written, read through the copy's descriptor.
  TFileSource& Source();
  // A name that opens this very copy, for a library that opens files by name (TagLib).
  QString LibraryPath() const;
  void Commit();

  // For the targets taking the copy's place: its name in the folder (an anonymous copy gets
  // one now), and its descriptor, theirs once they took it.
  int Descriptor() const { return FFd; }
  QByteArray Name();
  int Release();
  // For a batch's group, which keeps the copy after the target is gone: the folder descriptor
  // the group holds.
  void Detach(int folder);

private:
  void Copy(TFileSource& source, qint64 from, qint64 length, bool readBack);
  // pattern: %1 what is written, %2 the system's reason.
  [[noreturn]] void Fail(const QString& pattern, int error) const;

  TWriteTarget* FTarget;
  QString FTargetName;
  int FFolder;
  QByteArray FPrefix;
  int FFd = -1;
  QByteArray FName;  // empty while anonymous
  std::unique_ptr<TFileSource> FSource;
};

// Writes a whole small file (an extracted picture, say) through the same protocol: a file or
// link already at that name is replaced, never written through.
void WriteFileReplacing(const QString& fileName, TFileSource& source, qint64 from, qint64 length);
void WriteFileReplacing(const QString& fileName, const QByteArray& data);

// Raises "<what> differs" when the two ranges of equal length are not byte for byte the same.
void CompareRanges(TFileSource& a, qint64 aFrom, TFileSource& b, qint64 bFrom, qint64 length,
                   const QString& what);
