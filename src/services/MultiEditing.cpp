/*
 * Compares the tag items of a multi-file selection and turns the editor's shown record into
 * per-field edits for saving. CommonValue and CommonCover find what all items share. MultiEdits
 * emits an edit where the items disagree or the shown value differs from the shared one.
 * ItemsToSave copies the edits, the chosen cover and the save options into each item.
 * SummarizeAudio and BatchSummary build display text, and FailuresOfGroups gives the undo code a
 * callback that moves a file from saved to failed.
 */
#include "MultiEditing.h"

#include "UnitRoutines.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>

std::optional<QString> CommonValue(const QList<TTagItem>& items, TItemField field) {
  // An empty list has the empty string as its common value.
  if (items.isEmpty()) return QString();
  // Values are compared trimmed, so differences only in surrounding whitespace count as the same.
  const QString first = TrimText(items.first().*field);
  for (const TTagItem& item : items)
    if (TrimText(item.*field) != first) return std::nullopt;
  return first;
}

QList<TFieldEdit> MultiEdits(const QList<TTagItem>& items, const TagInfoRecord& shown, const QList<TItemField>& different) {
  QList<TFieldEdit> edits;
  for (const TRecordField& field : kRecordFields) {
    // Fields listed in different produce no edit, whatever shown holds.
    if (different.contains(field.Item)) continue;
    const QString& value = shown.*field.Record;
    const std::optional<QString> common = CommonValue(items, field.Item);
    // The value is written untrimmed. For example, if every item holds "Rock" and shown holds "
    // Rock ", there is no edit; if items hold "Rock" and "Pop", any shown value becomes an edit.
    if (!common || *common != TrimText(value)) edits.append({field.Item, value});
  }
  return edits;
}

QList<TTagItem> ItemsToSave(const QList<TTagItem>& items, const QList<TFieldEdit>& edits, const TTagItem& cover,
                            const TSaveOptions& options) {
  QList<TTagItem> saved;
  // Each item is copied, so the input list is not changed.
  for (TTagItem item : items) {
    for (const auto& [field, value] : edits) item.*field = value;
    // Every item gets the cover's file and type, even when they are empty.
    item.ImageFn = cover.ImageFn;
    item.ImageType = cover.ImageType;
    ApplySaveOptions(item, options);
    saved << item;
  }
  return saved;
}

namespace {
QByteArray CoverHash(const TTagItem& item) {
  QFile file(item.ImageFn);
  // A missing or unreadable file gives an empty hash, the same as having no cover.
  if (item.ImageFn.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(&file);
  return hash.result();
}
}  // namespace

TCoverState CommonCover(const QList<TTagItem>& items) {
  if (items.isEmpty()) return TCoverState::None;
  const QByteArray first = CoverHash(items.first());
  // So an item without a cover and an item with an unreadable cover compare as equal.
  for (const TTagItem& item : items)
    if (CoverHash(item) != first) return TCoverState::Different;
  // All items with empty hashes give None, not Same.
  return first.isEmpty() ? TCoverState::None : TCoverState::Same;
}

TAudioSummary SummarizeAudio(const QList<TTagItem>& items) {
  QMap<QString, int> formats;
  qint64 seconds = 0, bytes = 0;
  for (const TTagItem& item : items) {
    // Items without an audio type are counted under "?".
    ++formats[item.AudioType.isEmpty() ? QStringLiteral("?") : item.AudioType];
    seconds += item.Duration_secs;
    // QFileInfo gives a size of 0 for a missing file.
    bytes += QFileInfo(item.Filename).size();
  }
  QStringList names;
  for (auto it = formats.cbegin(); it != formats.cend(); ++it)
    names << (it.value() > 1 ? QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value()) : it.key());
  TAudioSummary summary;
  summary.Formats = names.join(QStringLiteral(", "));
  summary.Duration = FormatDuration(float(seconds)).trimmed();
  // The locale groups the digits, for example "1,234,567 bytes".
  summary.Size = QLocale().toString(bytes) + QStringLiteral(" bytes");
  return summary;
}

QString BatchSummary(const TBatchOutcome& outcome) {
  // For example, "3 saved, 1 failed", then one line per failure such as "x.mp3: reason".
  QString text = QStringLiteral("%1 saved, %2 failed").arg(outcome.Saved.size()).arg(outcome.Failed.size());
  if (!outcome.Skipped.isEmpty()) text += QStringLiteral(", %1 not saved").arg(outcome.Skipped.size());
  for (const auto& [file, reason] : outcome.Failed) text += u'\n' + file + QStringLiteral(": ") + reason;
  for (const QString& file : outcome.Skipped) text += u'\n' + file + QStringLiteral(": not saved");
  return text;
}

TUndoOperation::TFailureReport FailuresOfGroups(TBatchOutcome& outcome) {
  // The lambda holds outcome by reference, so outcome must outlive the callback; removeAll drops
  // every copy of the file from Saved.
  return [&outcome](const QString& file, const QString& message) {
    outcome.Saved.removeAll(file);
    outcome.Failed.append({file, message});
  };
}
