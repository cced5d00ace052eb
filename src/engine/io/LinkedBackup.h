#pragma once

#include "FileReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct stat;

// The folder where a save keeps the old content of a file with several names while it writes the
// new content into the file itself. One folder for every user of the machine, so that whoever may
// write the file can finish what another user's save left: TAGWRIGHT_RECOVERY when set, else
// /var/tmp/tagwright-recovery (kept over a restart), made sticky and writable by all.
void SetRecoveryFolder(const QString& folder);
QString RecoveryFolder();

// Puts `length` bytes of `source` from `from` on into the held file as its whole content, synced.
using TPutBack = std::function<void(TFileSource& source, qint64 from, qint64 length)>;

// The old content of one file while its new content is written into it: a record of the program's
// own, never a file beside the user's. It names the file by device and inode, not by name, and
// holds the hashes of the new content piece by piece, so that the next save, through any of the
// file's names, tells a file this program's writes left half-done (each piece the old or the new
// content's) from one another program wrote since. Only the file's writers may
// read it; a record that anyone else could have made or changed is never used.
class TLinkedBackup {
public:
  // Writes the record and syncs it and its folder. Raises "Cannot keep the old content of ...".
  TLinkedBackup(int fileFd, const QString& fileName, TFileSource& old, TFileSource& next);
  // Removes the record, unless Keep() was called: then the next save puts the old content back.
  ~TLinkedBackup();
  TLinkedBackup(const TLinkedBackup&) = delete;
  TLinkedBackup& operator=(const TLinkedBackup&) = delete;

  void Keep() { FKeep = true; }
  // Whether the file holds exactly the new content, read back and compared piece by piece.
  // Raises when it cannot be read; the record is kept then.
  bool HoldsNewContent(int fileFd);
  // Keeps the record under a name no save looks for: the user's to take (the old content is
  // its last Size() bytes), never put back or removed by the program.
  void SetAside();
  QString Path() const;
  // The old content: Source() from From(), Size() bytes.
  TFileSource& Source();
  qint64 From() const;
  qint64 Size() const { return FOldSize; }

  // For a file just held: what an overwrite of it that was cut short left is undone (the old
  // content put back through `putBack`) or, where the file is not the half-written one, dropped.
  // Returns notes for the user; raises when a record of it cannot be read.
  static QStringList Recover(int fileFd, const QString& fileName, const TPutBack& putBack);

private:
  [[noreturn]] void Fail(int error) const;
  void WriteRecord(const struct stat& file, TFileSource& old, TFileSource& next);
  void Close();

  QString FFileName;
  int FFolder = -1;
  QByteArray FName;
  int FFd = -1;
  qint64 FOldSize = 0;
  qint64 FNewSize = 0;
  bool FKeep = false;
  std::unique_ptr<TFileSource> FSource;
};
