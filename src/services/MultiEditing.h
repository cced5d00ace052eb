#pragma once

#include "TagEditing.h"
#include "TagItem.h"
#include "UndoJournal.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <optional>

// What several files share, for the editor that edits them at once, and the outcome of saving
// them one by one.

using TItemField = QString TTagItem::*;

// The value every item holds in the field, or nothing when they differ. Blanks around a value do
// not count, as a save does not count them.
std::optional<QString> CommonValue(const QList<TTagItem>& items, TItemField field);

// A field the user changed and its new value.
using TFieldEdit = QPair<TItemField, QString>;
// The fields the user changed in the editor of several files: a field that still stands for
// differing values (different) is none, and blanks around a value are no change.
QList<TFieldEdit> MultiEdits(const QList<TTagItem>& items, const TagInfoRecord& shown, const QList<TItemField>& different);
// Each file's item for a save of the edits: its own fields but the edited ones, the cover every
// file gets (ImageFn and ImageType of cover), the options (whether the pictures stay among them).
QList<TTagItem> ItemsToSave(const QList<TTagItem>& items, const QList<TFieldEdit>& edits, const TTagItem& cover,
                            const TSaveOptions& options);

// Whether the files have no cover, one cover byte for byte (their extracted ImageFn files), or
// different ones (one without a cover among them included).
enum class TCoverState { None, Same, Different };
TCoverState CommonCover(const QList<TTagItem>& items);

// "FLAC (2), MP3", the summed duration and size, for the audio panel.
struct TAudioSummary {
  QString Formats, Duration, Size;
};
TAudioSummary SummarizeAudio(const QList<TTagItem>& items);

// What a save of several files did: the files saved, those that failed with the reason, and
// those a cancel left as they were.
struct TBatchOutcome {
  QStringList Saved;
  QList<QPair<QString, QString>> Failed;
  QStringList Skipped;
};
// For a batch's undo operation: a file its group could not make durable moves from Saved to Failed.
TUndoOperation::TFailureReport FailuresOfGroups(TBatchOutcome& outcome);
// "12 saved, 1 failed" (", 3 not saved" after a cancel), then one line per failure and the
// files not saved.
QString BatchSummary(const TBatchOutcome& outcome);
