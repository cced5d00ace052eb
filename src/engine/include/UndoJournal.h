#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The undo journal: one entry per operation (a save, a multi-file save, a batch command, a
// removal), shared by the windows and the CLI. Each durable step of a user's file made while an
// operation is open is recorded before it happens and marked done after, so an entry that a kill
// cut short still tells, file by file, the old content from the new.

// TAGWRIGHT_UNDO when set, else "Tagwright/undo" in the user's data folder; a caller may set it.
void SetUndoFolder(const QString& folder);
QString UndoFolder();

// The oldest entries are dropped beyond these; the newest is always kept.
struct TUndoLimits {
  int Operations = 100;
  qint64 Megabytes = 500;
};
void SetUndoLimits(const TUndoLimits& limits);
TUndoLimits UndoLimits();

// One operation, open while it lives: every durable step of a user's file until then is one
// entry. A scope opened inside another joins it, so wrapping a run of saves makes it one entry.
// Its entry is made at the first step; an operation that wrote nothing leaves none.
class TUndoOperation {
public:
  using TFailureReport = std::function<void(const QString& file, const QString& message)>;
  // what: what it changes, the start of the entry's description ("names" -> "names of 3 files").
  explicit TUndoOperation(const QString& what);
  // A batch: its saves are made durable together, in groups (TSaveGroup), and a file that fails
  // when its group commits is reported through `failed`, after its save itself had succeeded.
  TUndoOperation(const QString& what, TFailureReport failed);
  ~TUndoOperation();
  // Commits what the batch holds back: every file saved so far is durable when it returns.
  void Commit();
  TUndoOperation(const TUndoOperation&) = delete;
  TUndoOperation& operator=(const TUndoOperation&) = delete;

  // A field the open operation changes; the fields named replace `what` in the description.
  static void NoteField(const QString& name);

  struct TState;

private:
  std::unique_ptr<TState> FState;  // null when it joined an outer one
};

struct TUndoEntry {
  QString Id;
  QDateTime When;
  QString Description;
  QStringList Files;
  bool Interrupted = false;  // the program making it was stopped: files may be old or new
};
// The entries not yet undone, newest first; those another process still writes are left out.
QList<TUndoEntry> UndoEntries();
// "2026-12-13 10:42  title, artist of 12 files"
QString UndoEntryLine(const TUndoEntry& entry);

struct TUndoOutcome {
  QStringList Restored;  // the files given their old content or name back
  QStringList Problems;  // one line per file not undone
};
// Gives the entry's files back what they had, newest step first, and drops the entry. A file
// another program changed since is left as it is ("... was changed since; not undone"); the
// others are restored. When a file could not be written the entry stays, to be tried again. A dry run checks and reports the same and writes nothing.
TUndoOutcome UndoOperation(const TUndoEntry& entry, bool dryRun);
