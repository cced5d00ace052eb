#pragma once

#include "FileIdentity.h"
#include "FileReader.h"
#include "UndoJournal.h"
#include "UndoRecord.h"

// The engine's side of the journal: the steps of a held file recorded while an operation is open.

// What a durable step does to the held file.
struct TDurableChange {
  enum TKind { Write, Cut, Rewrite } Kind;
  qint64 Pos = 0;      // Write: where; Cut: the new size
  qint64 Length = 0;   // Write: how many bytes
  TFileSource* Next = nullptr;  // Rewrite: the new content
  const QByteArray* Data = nullptr;  // Write: the bytes
};

// The record of one durable step: made before the step (nothing when no operation is open), done
// after it. Raises TEngineError when the record cannot be kept; the step must not run then.
class TUndoStep {
public:
  TUndoStep() = default;
  // later: the step waits for its group's commit; the record is flushed with the group's
  // files and the hash of the content the step will leave is taken now.
  static TUndoStep Content(const QByteArray& path, const TFileIdentity& before, TFileSource& old,
                           const TDurableChange& change, bool later = false);
  // content: the file's, whose hash later tells it from a file another program changed.
  static TUndoStep Rename(const QByteArray& from, const QByteArray& to, const TFileIdentity& identity,
                          TFileSource& content);
  // now: the file's content after the step. A later step's mark is flushed with its group's.
  void Done(const TFileIdentity& after, TFileSource* now = nullptr);

private:
  int FNumber = -1;
  bool FLater = false;
  TContentHash FHash = TContentHash::Xxh3;  // its record's
  QByteArray FNewHash;
};

// For a group commit: the open entry's folder, whose file system the group flushes with its
// files' (-1 without an entry), and the group's done marks, written in one file and not flushed
// by themselves: the next group's flush takes them along, and a mark lost to a power cut only
// makes undo tell old from new by the content.
int UndoEntryDescriptor();
void WriteUndoMarks();

