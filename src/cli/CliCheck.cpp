// tagwright-cli check: what files hold that players read in different ways, and --fix for what
// can be mended safely.
#include "CliCommands.h"
#include "CliShared.h"

#include "CliOutput.h"
#include "OrderedBatch.h"
#include "TagService.h"
#include "UndoJournal.h"

#include <atomic>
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
  if (json) return PrintBytes(stdout, QByteArray::fromStdString(FindingsAsJson(item, fixed)));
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
    if (options.json) PrintBytes(stdout, QByteArray::fromStdString(FailureAsJson(item)));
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
  // Fixes are saves: a file named twice is mended by the first and checked again by the second.
  std::atomic<bool> findings = false;
  TOrderedBatch batch;
  bool listed = true;
  for (const QString& path : options.paths) {
    QStringList files;
    TPrinted said;  // what the listing says comes after the output of the files before it
    {
      TPrintCapture capture;
      files = AudioFilesOf(path, options.recursive, listed);
      said = capture.Take();
    }
    if (!said.empty()) batch.Add({}, [said] { return PrintCaptured(said), true; });
    for (const QString& file : files) {
      batch.Add(options.fix ? file : QString(), [&options, &findings, file] {
        const TCheckResult result = CheckOne(file, options);
        if (result == TCheckResult::Findings) findings = true;
        return result != TCheckResult::Failed;
      });
    }
  }
  bool failed = !batch.Finish() || !listed;
  if (operation) operation->Commit();
  failed = failed || !allDone;
  return failed ? ExitFailed : findings ? ExitFindings : ExitOk;
}
