// tagwright-cli check: what files hold that players read in different ways, and --fix for what
// can be mended safely.
#include "CliCommands.h"
#include "CliShared.h"

#include "CliOutput.h"
#include "TagService.h"
#include "UndoJournal.h"

#include <optional>

namespace {
struct CheckOptions {
  bool json = false, fix = false, recursive = false;
  QStringList paths;
};

bool ParseCheck(const QStringList& args, CheckOptions& options, QString& error) {
  const auto option = [&](const QStringList& all, qsizetype& i, QString& problem) {
    const QString& arg = all.at(i);
    if (arg == QLatin1String("--json")) return options.json = true;
    if (arg == QLatin1String("--fix")) return options.fix = true;
    if (arg == QLatin1String("-r")) return options.recursive = true;
    return problem = QStringLiteral("unknown option \"%1\"").arg(arg), false;
  };
  if (!ParseArguments(args, options.paths, option, error)) return false;
  if (options.paths.isEmpty()) return error = QStringLiteral("check needs a file or folder"), false;
  return true;
}

void PrintFindings(const TTagItem& item, const QStringList& fixed, bool json) {
  if (json) {
    const std::string line = FindingsAsJson(item, fixed);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return;
  }
  for (const TInteropFinding& finding : item.Findings)
    Print(stdout, item.Filename + QStringLiteral(": ") + finding.Code + QStringLiteral(": ") + finding.Message +
                      (fixed.contains(finding.Code) ? QStringLiteral(" (fixed)") : QString()) + u'\n');
}

enum class TCheckResult { Clean, Findings, Failed };

// One file: read, and with `fix` mended in one save; what is left decides the result.
TCheckResult CheckOne(const QString& path, const CheckOptions& options) {
  TTagItem item;
  item.Filename = path;
  QStringList fixed;
  const bool done = options.fix ? FixAudioTag(item, fixed) : ReadAudioTag(item, false);
  if (!done) {
    if (options.json) {
      const std::string line = FailureAsJson(item);
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    ReportFailure(item);
    return TCheckResult::Failed;
  }
  for (const QString& note : item.Notes) Print(stderr, item.Filename + QStringLiteral(": ") + note + u'\n');
  PrintFindings(item, fixed, options.json);
  const bool left = std::any_of(item.Findings.cbegin(), item.Findings.cend(),
                                [&](const TInteropFinding& finding) { return !fixed.contains(finding.Code); });
  return left ? TCheckResult::Findings : TCheckResult::Clean;
}
}  // namespace

int RunCheck(const QStringList& args) {
  CheckOptions options;
  QString error;
  if (!ParseCheck(args, options, error)) return UsageError(error);
  // The mends of one run are one entry of the undo journal, made durable together.
  bool allDone = true;
  std::optional<TUndoOperation> operation;
  if (options.fix) operation.emplace(QStringLiteral("fixes"), ReportFailuresOfGroups(allDone));
  bool failed = false, findings = false;
  for (const QString& path : options.paths) {
    bool listed = true;
    for (const QString& file : AudioFilesOf(path, options.recursive, listed)) {
      const TCheckResult result = CheckOne(file, options);
      failed = failed || result == TCheckResult::Failed;
      findings = findings || result == TCheckResult::Findings;
    }
    failed = failed || !listed;
  }
  if (operation) operation->Commit();
  failed = failed || !allDone;
  return failed ? ExitFailed : findings ? ExitFindings : ExitOk;
}
