#pragma once

#include "FileIdentity.h"
#include "FileReader.h"
#include "UndoJournal.h"

// The engine's side of the journal: the steps of a held file recorded while an operation is open.

// What a durable step does to the held file.
struct TDurableChange {
  enum TKind { Write, Cut, Rewrite } Kind;
  qint64 Pos = 0;      // Write: where; Cut: the new size
  qint64 Length = 0;   // Write: how many bytes
  TFileSource* Next = nullptr;  // Rewrite: the new content
};

// The record of one durable step: made before the step (nothing when no operation is open), done
// after it. Raises TEngineError when the record cannot be kept; the step must not run then.
class TUndoStep {
public:
  TUndoStep() = default;
  static TUndoStep Content(const QByteArray& path, const TFileIdentity& before, TFileSource& old,
                           const TDurableChange& change);
  // content: the file's, whose hash later tells it from a file another program changed.
  static TUndoStep Rename(const QByteArray& from, const QByteArray& to, const TFileIdentity& identity,
                          TFileSource& content);
  // now: the file's content after the step.
  void Done(const TFileIdentity& after, TFileSource* now = nullptr);

private:
  int FNumber = -1;
};
