// tagwright-cli fromname, rename and number: the windows' tools over many files, on the same
// routines (TagPatterns). Tags are written through the same path as `save`, names through
// RenameAudioFile.
#include "CliCommands.h"
#include "CliShared.h"
#include "OrderedBatch.h"
#include "RenameAudioFile.h"
#include "UndoJournal.h"
#include "TagPatterns.h"
#include "TagService.h"

namespace {
// Each command is parsed by the same routine and run in the same frame; the value decides which
// options are accepted and whether a pattern is required.
enum class TBatch { FromName, Rename, Number };

struct TBatchOptions {
  QString pattern;
  // Set only when --format came with a value, so a pattern given as an empty text is told apart
  // from no pattern at all.
  bool patternGiven = false;
  TWriteArguments write;
  TNumbering numbering;
  bool dryRun = false;
  // The files and folders as given, in order; FilesOf expands them.
  QStringList paths;
};

// The name that usage errors show.
const char* CommandName(TBatch command) {
  switch (command) {
    case TBatch::FromName: return "fromname";
    case TBatch::Rename: return "rename";
    case TBatch::Number: return "number";
  }
  return "";
}

// The command's own options; false (with `error`) when `arg` is none of them or lacks its value.
bool ParseOwnOption(TBatch command, const QStringList& args, qsizetype& i, TBatchOptions& options, QString& error) {
  // The checks run in order: --format only for fromname and rename, write options only for
  // fromname and number because rename writes no tags, and --total, --per-folder and --start only
  // for number. Any other option is refused with an error.
  const QString& arg = args.at(i);
  // Steps `i` past the value, so the caller's loop resumes after it; a missing value sets the
  // error and returns false.
  const auto value = [&](QString& into) {
    if (++i < args.size()) return into = args.at(i), true;
    return error = QStringLiteral("%1 needs a value").arg(arg), false;
  };
  if (command != TBatch::Number && arg == QLatin1String("--format"))
    return options.patternGiven = value(options.pattern);
  if (command != TBatch::Rename && ParseWriteOption(arg, options.write)) return true;
  if (command != TBatch::Number) return error = QStringLiteral("unknown option \"%1\"").arg(arg), false;
  if (arg == QLatin1String("--total")) return options.numbering.Total = true;
  if (arg == QLatin1String("--per-folder")) return options.numbering.PerFolder = true;
  if (arg != QLatin1String("--start")) return error = QStringLiteral("unknown option \"%1\"").arg(arg), false;
  QString start;
  if (!value(start)) return false;
  bool number = false;
  options.numbering.Start = start.toInt(&number);
  // A value such as "x" (not a number) or "-1" (below zero) is refused.
  if (!number || options.numbering.Start < 0)
    return error = QStringLiteral("--start needs a number from 0 up, not \"%1\"").arg(start), false;
  return true;
}

// Why the pattern does not suit the command; empty when it does.
QString PatternError(TBatch command, const TBatchOptions& options) {
  // Number takes no pattern. Fromname also needs a placeholder that stands for a field (one with a
  // non-null Field), matched case-insensitively. Rename accepts a pattern without one.
  if (command == TBatch::Number) return {};
  if (!options.patternGiven) return QStringLiteral("%1 needs --format PATTERN").arg(QLatin1String(CommandName(command)));
  if (const QString problem = PatternProblem(options.pattern); !problem.isEmpty()) return problem;
  const auto setsField = [&](const TPatternField& field) {
    return field.Field && options.pattern.contains(QLatin1String(field.Placeholder), Qt::CaseInsensitive);
  };
  const auto fields = PatternFields();
  if (command == TBatch::FromName && std::none_of(fields.begin(), fields.end(), setsField))
    return QStringLiteral("the pattern has no placeholder of a field");
  return {};
}

bool ParseBatch(TBatch command, const QStringList& args, TBatchOptions& options, QString& error) {
  // --dry-run is taken by all three commands before their own options are tried.
  const auto option = [&](const QStringList& all, qsizetype& i, QString& problem) {
    if (all.at(i) == QLatin1String("--dry-run")) return options.dryRun = true;
    return ParseOwnOption(command, all, i, options, problem);
  };
  if (!ParseArguments(args, options.paths, option, error)) return false;
  if (options.paths.isEmpty())
    return error = QStringLiteral("%1 needs a file or folder").arg(QLatin1String(CommandName(command))), false;
  if (error = PatternError(command, options); !error.isEmpty()) return false;
  error = ConflictingWriteOptions(options.write);
  return error.isEmpty();
}

// The files the paths stand for, in the order given; false when a folder cannot be listed.
bool FilesOf(const QStringList& paths, QStringList& files) {
  // A folder that cannot be listed does not stop the run: the other paths' files are still
  // collected, and only the exit code reports the failure.
  bool listed = true;
  for (const QString& path : paths) files << AudioFilesOf(path, false, listed);
  return listed;
}

// A linear search over the properties for the one bound to this QString member; nullptr when none
// is.
const TTagItemProperty* PropertyOf(QString TTagItem::*field) {
  for (const TTagItemProperty& property : TagItemProperties())
    if (const auto* member = std::get_if<QString TTagItem::*>(&property.member); member && *member == field)
      return &property;
  return nullptr;
}

TFieldValues AsFieldValues(const TPatternValues& values) {
  TFieldValues fields;
  for (const auto& [field, text] : values) fields.append({PropertyOf(field), text});
  return fields;
}

// The command's work on its files; false when any file failed or was refused.
using TBatchRun = bool (*)(const QStringList& files, const TBatchOptions& options);

// The lambdas capture `options` by reference. That holds because Finish runs every queued edit
// before this function returns.
bool FillFromNames(const QStringList& files, const TBatchOptions& options) {
  TOrderedBatch batch;
  for (const QString& file : files) {
    batch.Add(file, [&options, file] {
      const auto values = FieldsFromName(options.pattern, NamePartForPattern(options.pattern, file));
      if (!values) {
        Print(stderr, file + QStringLiteral(": the name does not match the pattern\n"));
        return false;
      }
      return EditFile(file, {.fields = AsFieldValues(*values), .write = options.write, .dryRun = options.dryRun});
    });
  }
  return batch.Finish();
}

// All tags are read before PlanRenames, so the plan covers every readable file at once. A file
// that cannot be read is reported, left out of the plan and counted as a failure.
bool RenameFromTags(const QStringList& files, const TBatchOptions& options) {
  bool allDone = true;
  QList<TTagItem> items;
  for (const QString& file : files) {
    TTagItem item;
    item.Filename = file;
    if (ReadAudioTag(item, false)) {
      items << item;
    } else {
      ReportFailure(item);
      allDone = false;
    }
  }
  for (const TRename& rename : PlanRenames(options.pattern, items)) {
    QString error;
    // A refused rename is reported and nothing is moved; a rename whose target equals its source
    // is skipped without calling RenameAudioFile.
    if (!rename.Refusal.isEmpty()) {
      error = rename.Refusal;
    } else if (options.dryRun) {
      const bool same = rename.To == rename.From;
      Print(stdout, rename.From + (same ? QStringLiteral(": no change") : QStringLiteral(" -> ") + rename.To) + u'\n');
    } else if (rename.To != rename.From && !RenameAudioFile(rename.From, rename.To, error)) {
      error = QStringLiteral("cannot rename to \"%1\": %2").arg(rename.To, error);
    }
    if (error.isEmpty()) continue;
    Print(stderr, rename.From + QStringLiteral(": ") + error + u'\n');
    allDone = false;
  }
  return allDone;
}

bool NumberTracks(const QStringList& files, const TBatchOptions& options) {
  // The numbers come from the whole list at once and line up with `files` by index. For example,
  // the third file gets numbers[2].
  const QStringList numbers = TrackNumbers(files, options.numbering);
  const TTagItemProperty* trackNo = PropertyOf(&TTagItem::TrackNo);
  TOrderedBatch batch;
  for (qsizetype i = 0; i < files.size(); ++i)
    batch.Add(files[i], [&options, trackNo, file = files[i], number = numbers[i]] {
      return EditFile(file, {.fields = {{trackNo, number}}, .write = options.write, .dryRun = options.dryRun});
    });
  return batch.Finish();
}

// A usage error returns before any file is listed or touched. Otherwise the work runs inside one
// undo operation, named "names" for rename and "tags" for the others, and it is committed before
// the exit code is chosen. The exit code is ExitOk only when the work, the commit and the listing
// all succeeded.
int RunBatch(TBatch command, const QStringList& args, TBatchRun run) {
  TBatchOptions options;
  QString error;
  if (!ParseBatch(command, args, options, error)) return UsageError(error);
  QStringList files;
  const bool listed = FilesOf(options.paths, files);
  ApplySavedUndoLimits();
  bool committed = true;
  TUndoOperation operation(command == TBatch::Rename ? QStringLiteral("names") : QStringLiteral("tags"),
                           ReportFailuresOfGroups(committed));
  const bool done = run(files, options);
  operation.Commit();
  return done && committed && listed ? ExitOk : ExitFailed;
}
}  // namespace

// The three entry points differ only in the command and the work function they pass.
int RunFromName(const QStringList& args) { return RunBatch(TBatch::FromName, args, FillFromNames); }
int RunRename(const QStringList& args) { return RunBatch(TBatch::Rename, args, RenameFromTags); }
int RunNumber(const QStringList& args) { return RunBatch(TBatch::Number, args, NumberTracks); }
