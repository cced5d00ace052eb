/*
 * Drives the undo command. It takes the newest journal entry and asks the user, showing its
 * description and files. After a yes it undoes the entry, reports any problems, and returns the
 * files restored.
 */
#include "UndoCommand.h"

#include "MessageDialogs.h"
#include "UndoJournal.h"

namespace {
constexpr int kFilesListed = 15;

QString FileList(const QStringList& files) {
  QStringList shown;
  for (const QString& file : files.mid(0, kFilesListed)) shown << HandleHTMLescapeChars(file);
  // Example: with 20 files, the list shows 15 escaped names and then "and 5 more".
  if (files.size() > kFilesListed) shown << QStringLiteral("and %1 more").arg(files.size() - kFilesListed);
  return shown.join(QStringLiteral("<BR>"));
}
}  // namespace

QStringList UndoNewestOperation(TMessageDialogs& dialogs) {
  const QList<TUndoEntry> entries = UndoEntries();
  if (entries.isEmpty()) {
    dialogs.ShowSMD(4, QStringLiteral("Continue"), QString(), QStringLiteral("Nothing to undo"), QString());
    return {};
  }
  const TUndoEntry& entry = entries.first();
  const QString heading = HandleHTMLescapeChars(QStringLiteral("Undo: ") + entry.Description);
  // Any answer other than the first button, Undo, leaves the journal untouched and returns an
  // empty list.
  if (dialogs.Ask(2, {QStringLiteral("Undo"), QStringLiteral("Cancel")}, heading, FileList(entry.Files)) != 0) return {};
  const TUndoOutcome outcome = UndoOperation(entry, false);
  if (!outcome.Problems.isEmpty()) {
    QStringList problems;
    for (const QString& problem : outcome.Problems) problems << HandleHTMLescapeChars(problem);
    dialogs.ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("Not every file was undone"),
                    problems.join(QStringLiteral("<BR>")));
  }
  // The restored files are returned even when other files in the operation failed.
  return outcome.Restored;
}
