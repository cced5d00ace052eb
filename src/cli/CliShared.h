#pragma once

#include "TagItem.h"
#include "UndoJournal.h"
#include "WriteOptions.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

// What the commands share: output that keeps a file name's bytes, the usage and failure
// messages, and the options of a write.
void Print(FILE* to, const QString& text);
void PrintBytes(FILE* to, const QByteArray& bytes);  // as they are
// What one file's work prints, held back while a capture lives on its thread, so that files
// worked on several threads print in the input's order (PrintCaptured, on the caller's thread).
using TPrinted = std::vector<std::pair<FILE*, QByteArray>>;
class TPrintCapture {
public:
  TPrintCapture();
  ~TPrintCapture();
  TPrintCapture(const TPrintCapture&) = delete;
  TPrintCapture& operator=(const TPrintCapture&) = delete;
  void Add(FILE* to, const QByteArray& bytes);
  TPrinted Take() { return std::move(FPrinted); }

private:
  TPrinted FPrinted;
  TPrintCapture* FOuter;
};
void PrintCaptured(const TPrinted& printed);
int UsageError(const QString& message);
void ReportFailure(const TTagItem& item);
// What the save would remove that the user did not edit, as `read` shows the file; on stderr.
void ReportLosses(const TTagItem& read, const TTagItem& save);
// Reads item.Filename, lets edit change what was read, and saves it when edit says so, holding
// the file from the read to the save (EditAudioTag); what failed, or what the save could not
// keep, goes to stderr.
bool SaveAndReport(TTagItem& item, const std::function<bool(TTagItem&)>& edit);
// A batch's files are made durable in groups: one that fails then is reported as a failed save,
// and `allDone` turns false.
TUndoOperation::TFailureReport ReportFailuresOfGroups(bool& allDone);

using TFieldValues = QList<QPair<const TTagItemProperty*, QString>>;
// Sets the fields that differ; each change as a line `  Field: "old" -> "new"`, for dry runs.
QStringList SetFields(TTagItem& item, const TFieldValues& fields);

// The write options as the command line gives them: every item the user does not name is kept
// unless an option says otherwise. `named` lists the options given, to refuse contradicting ones.
struct TWriteArguments {
  TWriteOptions options;  // how the tag is written
  QStringList named;
};
// True when arg is one of the write options; it is then set.
bool ParseWriteOption(const QString& arg, TWriteArguments& arguments);
// The usage error when two options contradict each other; empty otherwise.
QString ConflictingWriteOptions(const TWriteArguments& arguments);

// One file's edit by `save`, `apply`, `fromname` and `number`: the fields named change on the
// file as read; the cover and every other item are kept unless an option says otherwise.
struct TFileEdit {
  TFieldValues fields;
  QString cover;  // a new cover's file (`save --cover`)
  TWriteArguments write;
  bool dryRun = false;
  bool writeUnchanged = false;  // `save` writes a file no field of which changed; the others leave it
};
// Reads the file, sets the fields that differ and saves it under one hold; what a save would drop
// is said first. A dry run prints the changes instead. False when the read or the save failed.
bool EditFile(const QString& file, const TFileEdit& edit);

// The journal's bounds as the options window keeps them.
void ApplySavedUndoLimits();

// The audio files a path stands for: a file itself, or a folder's audio files (all below it
// with `recursive`), sorted so that output is stable. Clears `listed` when a folder cannot be read.
QStringList AudioFilesOf(const QString& path, bool recursive, bool& listed);

// Splits a command's arguments into paths and options: after "--" every argument is a path, and
// so is "-" alone. `option` takes each other argument starting with "-" (it may step `i` over a
// value) and returns false, with `error` set, for one it does not know.
using TOptionParser = std::function<bool(const QStringList& args, qsizetype& i, QString& error)>;
bool ParseArguments(const QStringList& args, QStringList& paths, const TOptionParser& option, QString& error);
