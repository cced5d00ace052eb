// tagwright-cli apply: edits many files in one go from JSON lines in the form `show --json`
// writes, each saved through the same path as `save`.
#include "CliCommands.h"
#include "CliShared.h"
#include "TagService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <cmath>

namespace {
struct TApplyOptions {
  TWriteOptions write;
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
  if (options.write.keepCover && options.write.noCover)
    return error = QStringLiteral("choose one of --keep-cover and --no-cover"), false;
  return true;
}

using TChanges = QList<QPair<const TTagItemProperty*, QString>>;

// The file and the fields a line sets; the reason when it is not such a line.
QString ParseLine(const QByteArray& line, QString& file, TChanges& fields) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
  if (parseError.error != QJsonParseError::NoError) return QStringLiteral("not JSON: ") + parseError.errorString();
  if (!document.isObject()) return QStringLiteral("not a JSON object");
  const QJsonObject object = document.object();
  file = object.value(QStringLiteral("Filename")).toString();
  if (file.isEmpty()) return QStringLiteral("no \"Filename\"");
  for (auto it = object.begin(); it != object.end(); ++it) {
    const TTagItemProperty* property = TagItemProperty(it.key());
    if (!property) return QStringLiteral("\"%1\" is no field of a tag item").arg(it.key());
    if (property->role != TPropertyRole::TagField) continue;  // what show prints besides the fields
    const QJsonValue value = it.value();
    if (value.isString())
      fields.append({property, value.toString()});
    else if (value.isDouble() && value.toDouble() == std::floor(value.toDouble()))
      fields.append({property, QString::number(qint64(value.toDouble()))});  // a number jq computed
    else
      return QStringLiteral("\"%1\" must be text").arg(it.key());
  }
  return {};
}

QString Quoted(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
  return u'"' + quoted + u'"';
}

// Sets the line's fields in the item read; one line per field that changes.
QStringList ApplyFields(TTagItem& item, const TChanges& fields) {
  QStringList changes;
  for (const auto& [property, value] : fields) {
    QString& field = item.*std::get<QString TTagItem::*>(property->member);
    if (field == value) continue;
    changes << QStringLiteral("  %1: %2 -> %3\n").arg(QLatin1String(property->name), Quoted(field), Quoted(value));
    field = value;
  }
  return changes;
}

// One line's file: read, compared, and saved when anything differs (or, in a dry run, only
// reported). False when the file could not be read or saved.
bool ApplyTo(const QString& file, const TChanges& fields, const TApplyOptions& options) {
  TTagItem item;
  item.Filename = file;
  if (options.dryRun) {
    if (!ReadAudioTag(item, false)) {
      ReportFailure(item);
      return false;
    }
    const QStringList changes = ApplyFields(item, fields);
    Print(stdout, file + (changes.isEmpty() ? QStringLiteral(": no change\n") : QStringLiteral(":\n") + changes.join(QString())));
    return true;
  }
  return SaveAndReport(item, [&](TTagItem& read) {
    if (ApplyFields(read, fields).isEmpty()) return false;  // nothing to write: the file is left as it is
    // Only the fields a line names change: the cover and the other items stay unless asked.
    read.KeepImage = !options.write.noCover;
    read.ImageFn.clear();
    read.ImageType.clear();
    SetWriteOptions(read, options.write);
    read.PreserveTags = true;
    return true;
  });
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
  bool allDone = true;
  for (int number = 1; !input.atEnd(); ++number) {
    const QByteArray line = input.readLine().trimmed();
    if (line.isEmpty()) continue;
    QString file;
    TChanges fields;
    if (const QString bad = ParseLine(line, file, fields); !bad.isEmpty()) {
      Print(stderr, QStringLiteral("tagwright-cli: line %1: %2\n").arg(number).arg(bad));
      allDone = false;
      continue;
    }
    allDone = ApplyTo(file, fields, options) && allDone;
  }
  return allDone ? ExitOk : ExitFailed;
}
