// tagwright-cli apply: edits many files in one go from JSON lines in the form `show --json`
// writes, each saved through the same path as `save`.
#include "CliCommands.h"
#include "CliShared.h"
#include "NativeFile.h"
#include "OrderedBatch.h"
#include "UndoJournal.h"
#include "TagBounds.h"
#include "TagService.h"
#include "UnitRoutines.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <cerrno>
#include <cmath>

namespace {
struct TApplyOptions {
  TWriteArguments write;
  bool dryRun = false;
  QString input;  // empty: standard input
};

bool ParseApply(const QStringList& args, TApplyOptions& options, QString& error) {
  for (const QString& arg : args) {
    if (arg == QLatin1String("--dry-run"))
      options.dryRun = true;
    else if (ParseWriteOption(arg, options.write))
      continue;
    else if (arg.startsWith(u'-') && arg.size() > 1)
      return error = QStringLiteral("unknown option \"%1\"").arg(arg), false;
    else if (!options.input.isEmpty())
      return error = QStringLiteral("apply reads one file of lines"), false;
    else
      options.input = arg;
  }
  error = ConflictingWriteOptions(options.write);
  return error.isEmpty();
}


// The largest whole number a JSON number (a double) holds exactly.
constexpr double kMaxWhole = 9007199254740992.0;  // 2^53

// The file and the fields a line sets; the reason when it is not such a line.
QString ParseLine(const QByteArray& line, QString& file, TFieldValues& fields) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
  if (parseError.error != QJsonParseError::NoError) return QStringLiteral("not JSON: ") + parseError.errorString();
  if (!document.isObject()) return QStringLiteral("not a JSON object");
  const QJsonObject object = document.object();
  file = object.value(QStringLiteral("Filename")).toString();
  if (file.isEmpty()) return QStringLiteral("no \"Filename\"");
  if (file.contains(QChar(u'\0'))) return QStringLiteral("\"Filename\" holds a NUL character, which no file name can");
  for (auto it = object.begin(); it != object.end(); ++it) {
    const TTagItemProperty* property = TagItemProperty(it.key());
    if (!property) return QStringLiteral("\"%1\" is no field of a tag item").arg(it.key());
    if (property->role != TPropertyRole::TagField) continue;  // what show prints besides the fields
    const QJsonValue value = it.value();
    if (value.isString())
      fields.append({property, value.toString()});
    else if (value.isDouble() && value.toDouble() == std::floor(value.toDouble()) && std::abs(value.toDouble()) > kMaxWhole)
      return QStringLiteral("\"%1\" is out of range").arg(it.key());
    else if (value.isDouble() && value.toDouble() == std::floor(value.toDouble()))
      fields.append({property, QString::number(qint64(value.toDouble()))});  // a number jq computed
    else
      return QStringLiteral("\"%1\" must be text").arg(it.key());
  }
  return {};
}

// Right after the failed read: a QFile on standard input leaves its own error unset.
QString ReadFailure(QFile& input, bool& failed) {
  const int error = errno;
  failed = true;
  return QStringLiteral("cannot read the rest of the lines: %1")
      .arg(input.error() != QFileDevice::NoError ? input.errorString() : SystemReason(error ? error : EIO));
}

// One line of at most a tag's bound: a longer one is passed over without being held, and the
// reason is returned. A read error ends the input (`failed`), with its reason.
QString ReadBoundedLine(QFile& input, QByteArray& line, bool& failed) {
  // In slices through one buffer: readLine(n) allocates n bytes for every call, 32 MB for each
  // line of a batch at the bound, and a slice's 64 KiB mapped and unmapped again at every line.
  constexpr qint64 kSlice = 64 << 10;
  thread_local QByteArray slice(kSlice + 1, Qt::Uninitialized);  // and readLine's closing NUL
  line.clear();
  while (!input.atEnd() && !line.endsWith('\n') && line.size() <= TagBounds::kMaxTagBytes + 1) {
    const qint64 got = input.readLine(slice.data(), slice.size());
    if (got < 0 && !input.atEnd()) return ReadFailure(input, failed);  // a pipe's end reads as -1 too
    if (got <= 0) break;
    line.append(slice.constData(), got);
  }
  const bool whole = line.endsWith('\n');
  if (line.size() <= TagBounds::kMaxTagBytes || (whole && line.size() <= TagBounds::kMaxTagBytes + 1)) return {};
  qint64 length = line.size();
  line.clear();
  while (!whole && !input.atEnd()) {
    const QByteArray rest = input.readLine(1 << 20);
    if (rest.isEmpty() && !input.atEnd()) return ReadFailure(input, failed);
    length += rest.size();
    if (rest.endsWith('\n')) break;
  }
  return QStringLiteral("the line takes %1 bytes, more than the %2 Tagwright reads and writes")
      .arg(length)
      .arg(TagBounds::SizeText(TagBounds::kMaxTagBytes));
}
}  // namespace

namespace {
// The edit on the file as read; what the save would drop is said when it is to be written.
QStringList PrepareEdit(TTagItem& item, const TFileEdit& edit) {
  const TTagItem read = item;
  const QStringList changes = SetFields(item, edit.fields);
  item.ImageFn.clear();
  item.ImageType.clear();
  if (!edit.cover.isEmpty()) {
    QString unused;
    item.ImageFn = QFileInfo(edit.cover).absoluteFilePath();
    CoverFileFromExt(edit.cover, QString(), unused, item.ImageType);
  }
  CopyWriteOptions(edit.write.options, item);
  if (!changes.isEmpty() || edit.writeUnchanged) ReportLosses(read, item);
  return changes;
}
}  // namespace

bool EditFile(const QString& file, const TFileEdit& edit) {
  TTagItem item;
  item.Filename = file;
  if (edit.dryRun) {
    if (!ReadAudioTag(item, false)) {
      ReportFailure(item);
      return false;
    }
    const QStringList changes = PrepareEdit(item, edit);
    Print(stdout, file + (changes.isEmpty() ? QStringLiteral(": no change\n") : QStringLiteral(":\n") + changes.join(QString())));
    return true;
  }
  // Read and saved under one hold; nothing to write leaves the file as it is.
  return SaveAndReport(item, [&](TTagItem& read) { return !PrepareEdit(read, edit).isEmpty() || edit.writeUnchanged; });
}

namespace {
// One line of the input: the file and its fields, or why it is no such line.
struct TApplyLine {
  int number = 0;
  QString bad;
  QString file;
  TFieldValues fields;
};

// The next line that is not blank; false at the end of the input or after a read error.
bool NextLine(QFile& input, int& number, TApplyLine& line, bool& failed) {
  while (!failed && !input.atEnd()) {
    QByteArray bytes;
    line = {.number = ++number};
    line.bad = ReadBoundedLine(input, bytes, failed);
    bytes = bytes.trimmed();
    if (bytes.isEmpty() && line.bad.isEmpty()) continue;
    if (line.bad.isEmpty()) line.bad = ParseLine(bytes, line.file, line.fields);
    return true;
  }
  return false;
}

}  // namespace

int RunApply(const QStringList& args) {
  TApplyOptions options;
  QString error;
  if (!ParseApply(args, options, error)) return UsageError(error);
  QFile input;
  const bool opened = options.input.isEmpty() || options.input == QLatin1String("-")
                          ? input.open(stdin, QIODevice::ReadOnly)
                          : (input.setFileName(options.input), input.open(QIODevice::ReadOnly));
  if (!opened) return UsageError(QStringLiteral("cannot read \"%1\": %2").arg(options.input, input.errorString()));
  bool allDone = true, committed = true;
  ApplySavedUndoLimits();
  TUndoOperation operation(QStringLiteral("tags"), ReportFailuresOfGroups(committed));
  TOrderedBatch batch;
  int number = 0;
  bool readFailed = false;
  for (TApplyLine line; NextLine(input, number, line, readFailed);) {
    const QString file = line.bad.isEmpty() ? line.file : QString();
    batch.Add(file, [line = std::move(line), &options] {
      if (!line.bad.isEmpty()) {
        Print(stderr, QStringLiteral("tagwright-cli: line %1: %2\n").arg(line.number).arg(line.bad));
        return false;
      }
      return EditFile(line.file, {.fields = line.fields, .write = options.write, .dryRun = options.dryRun});
    });
  }
  allDone = batch.Finish();
  operation.Commit();
  return allDone && committed ? ExitOk : ExitFailed;
}
