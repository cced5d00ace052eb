// `tagwright-cli undo`: takes back the newest operations of the journal the windows and the
// other commands write.
#include "CliCommands.h"
#include "CliShared.h"

#include "SettingKeys.h"
#include "UndoJournal.h"

#include <QSettings>

namespace {
// Parsed `undo` options: list only, dry run, and how many entries to take back, which is one
// unless a count is given.
struct UndoOptions {
  bool list = false;
  bool dryRun = false;
  int count = 1;
};

bool ParseUndo(const QStringList& args, UndoOptions& options, QString& error) {
  // Only the first argument not starting with "-" is read as the count. A second one falls through
  // to the unknown-argument error, so "undo 3 4" fails on "4".
  bool counted = false;
  for (const QString& arg : args) {
    if (arg == QLatin1String("--list")) {
      options.list = true;
    } else if (arg == QLatin1String("--dry-run")) {
      options.dryRun = true;
    } else if (!counted && !arg.startsWith(u'-')) {
      bool ok = false;
      options.count = arg.toInt(&ok);
      // A count of "0" or "x" gets this error. "-2" starts with "-", so it is reported as an
      // unknown argument instead.
      if (!ok || options.count < 1) return error = QStringLiteral("N must be a number from 1 on"), false;
      counted = true;
    } else {
      return error = QStringLiteral("unknown undo argument \"%1\"").arg(arg), false;
    }
  }
  return true;
}
}  // namespace

void ApplySavedUndoLimits() {
  const QSettings common(QLatin1String(Setting::kOrganisation), QLatin1String(Setting::kCommonStore));
  // Each limit is read as trimmed text. A missing or unparsable value falls back to the setting's
  // default, so " 50 " gives 50 and "" gives the fallback.
  const auto read = [&](const TSetting<int>& setting) {
    bool ok = false;
    const int value = common.value(QLatin1String(setting.section) + u'/' + QLatin1String(setting.name)).toString().trimmed().toInt(&ok);
    return ok ? value : setting.fallback;
  };
  SetUndoLimits({read(Setting::UndoOperations), read(Setting::UndoMegabytes)});
}

int RunUndo(const QStringList& args) {
  UndoOptions options;
  QString error;
  if (!ParseUndo(args, options, error)) return UsageError(error);
  ApplySavedUndoLimits();
  const QList<TUndoEntry> entries = UndoEntries();
  // `--list` prints every entry and exits OK, even when there are none, and never looks at the
  // count.
  if (options.list) {
    for (const TUndoEntry& entry : entries) Print(stdout, UndoEntryLine(entry) + u'\n');
    return ExitOk;
  }
  if (entries.isEmpty()) {
    Print(stderr, QStringLiteral("tagwright-cli: nothing to undo\n"));
    return ExitFailed;
  }
  // Asking for more entries than exist makes the exit fail, but the ones that do exist are still
  // processed. With 2 entries and N=5, both are undone, "only 2" is printed, and the exit is
  // failed.
  bool allDone = entries.size() >= options.count;
  for (const TUndoEntry& entry : entries.mid(0, options.count)) {
    const TUndoOutcome outcome = UndoOperation(entry, options.dryRun);
    Print(stdout, (options.dryRun ? QStringLiteral("Would undo: ") : QStringLiteral("Undone: ")) + UndoEntryLine(entry) + u'\n');
    for (const QString& file : outcome.Restored) Print(stdout, QStringLiteral("  ") + file + u'\n');
    for (const QString& problem : outcome.Problems) Print(stderr, problem + u'\n');
    // A problem in one entry fails the exit but does not stop the entries after it.
    allDone = allDone && outcome.Problems.isEmpty();
  }
  if (entries.size() < options.count)
    Print(stderr, QStringLiteral("tagwright-cli: only %1 operation(s) to undo\n").arg(entries.size()));
  return allDone ? ExitOk : ExitFailed;
}
