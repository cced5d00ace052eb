#include "UndoJournal.h"

#include "EngineError.h"
#include "HeldFile.h"
#include "NativeFile.h"
#include "RenameAudioFile.h"
#include "SafeRewrite.h"
#include "UndoRecord.h"
#include "UndoStore.h"

#include <QHash>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct TStep {
  int Number = 0;
  TUndoRecord Record;
  bool Done = false;  // the step is known to have happened; else a kill may have come first
  TFileIdentity After;
  QByteArray NewHash;  // of the content the step left
  std::shared_ptr<TFileSource> File;  // where the record is (a batch's records share one file)
};

// Restores an entry's steps, newest first. What a step left may be gone by then: its file was
// restored by an earlier, cut-short undo (its content is the old one), or another program
// changed it (refused, with every older step of that file).
class TUndoRun {
public:
  explicit TUndoRun(bool dryRun) : FDryRun(dryRun) {}
  void Run(TStep& step) { step.Record.Kind == TUndoKind::Rename ? Rename(step) : Content(step); }
  TUndoOutcome Outcome;
  bool Failed = false;  // a step could not run (a full disk, say): the entry stays for another try

private:
  void Content(TStep& step);
  void Restore(TStep& step, THeldFile& held, const QString& file);
  void Rename(TStep& step);
  void Restored(const QString& file) {
    if (!Outcome.Restored.contains(file)) Outcome.Restored << file;
  }
  void Refuse(const QString& file, const QString& why = QString()) {
    FRefused.insert(file);
    Outcome.Restored.removeAll(file);
    Outcome.Problems << (why.isEmpty() ? QStringLiteral("\"%1\" was changed since; not undone").arg(DisplayFileName(file)) : why);
  }

  bool FDryRun;
  QSet<QString> FRefused;
  QSet<QString> FChecked;              // dry run: files whose newest step was checked
  QHash<QString, QString> FStillAt;    // dry run: old name -> the name the file still has
};

void TUndoRun::Content(TStep& step) {
  const TUndoRecord& record = step.Record;
  const QString file = DecodeFileName(record.Path);
  if (FRefused.contains(file) || (FDryRun && FChecked.contains(file))) return;
  try {
    THeldFile held(FStillAt.value(file, file));
    QByteArray hash;  // of the file as it is now, read once and only when needed
    const auto now = [&] { return hash.isEmpty() ? (hash = HashOf(held.Source(), record.Hash)) : hash; };
    // Another undo of this file since gave it a new identity, but the content the step left.
    const bool asLeft = step.Done && (SameVersion(held.Identity(), step.After) || now() == step.NewHash);
    if (!asLeft && now() == record.OldHash) return Restored(file);  // never written, or restored already
    if (!asLeft && step.Done) return Refuse(file);
    Restore(step, held, file);
  } catch (const TEngineError& e) {
    Failed = true;
    Refuse(file, e.Message());
  }
}

void TUndoRun::Restore(TStep& step, THeldFile& held, const QString& file) {
  const TUndoRecord& record = step.Record;
  TSafeRewrite copy(held);
  for (const TUndoPiece& piece : record.Pieces) {
    if (!piece.Literal && piece.From > held.Source().Size() - piece.Length) return Refuse(file);
    copy.CopyRange(piece.Literal ? *step.File : held.Source(), piece.Literal ? record.LiteralAt + piece.From : piece.From,
                   piece.Length);
  }
  copy.Finish();
  if (HashOf(copy.Source(), record.Hash) != record.OldHash) return Refuse(file);  // not the content the step left
  FChecked.insert(file);
  if (!FDryRun) copy.Commit();
  Restored(file);
}

void TUndoRun::Rename(TStep& step) {
  const TUndoRecord& record = step.Record;
  const QString from = DecodeFileName(record.Path), to = DecodeFileName(record.NewPath);
  if (FRefused.contains(to)) return void(FRefused.insert(from));
  // The renamed file: the same inode, or (an undo of a later save gave it a new one) its content.
  const auto isFile = [&](const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (quint64(info.st_dev) == record.Before.Device && quint64(info.st_ino) == record.Before.Inode) return true;
    try {
      TFileSource file(DecodeFileName(path));
      return HashOf(file, record.Hash) == record.OldHash;
    } catch (const TEngineError&) {
      return false;
    }
  };
  if (isFile(record.Path) && !NameTaken(to)) return Restored(from);  // renamed back already
  if (!isFile(record.NewPath)) {
    Refuse(to);
    return void(FRefused.insert(from));
  }
  QString error;
  if (FDryRun) {
    FStillAt.insert(from, FStillAt.value(to, to));
  } else if (!RenameAudioFile(to, from, error)) {
    Failed = true;
    Refuse(to, QStringLiteral("\"%1\" cannot get its name back: %2").arg(DisplayFileName(to), error));
    return void(FRefused.insert(from));
  }
  Outcome.Restored.removeAll(to);
  Restored(from);
}

// Its mark: the step's own "sNNNN.done" or its group's.
void ReadMark(int entry, const QHash<int, QByteArray>& marks, int number, TStep& step) {
  QByteArray done = UndoStore::ReadSmall(entry, UndoStore::StepName(number, ".done"), 128);
  if (done.isEmpty()) done = marks.value(number);
  step.Done = DecodeIdentity(done.left(40), step.After);
  step.NewHash = done.mid(40);
}

QString Damaged(const QString& file) { return QStringLiteral("The undo record \"%1\" is damaged").arg(file); }

// The records of a batch's held-back steps (UndoStore::kRecordsName). A record that is not whole
// and has no mark is one whose writing was cut short or failed: its step never ran.
void ReadHeldBack(const QString& folder, const QHash<int, QByteArray>& marks, std::vector<TStep>& steps,
                  QStringList& problems) {
  std::shared_ptr<TFileSource> file;
  try {
    file = std::make_shared<TFileSource>(folder + u'/' + QString::fromLatin1(UndoStore::kRecordsName));
  } catch (const TEngineError&) {
    return;  // no batch, or an entry of an earlier version
  }
  for (const UndoStore::TFrame& frame : UndoStore::ReadFrames(*file)) {
    if (frame.Step <= 0) continue;
    TStep step;
    step.File = file;
    if (!ReadRecord(*file, step.Record, frame.At, frame.Length)) {
      if (marks.contains(frame.Step)) problems << Damaged(file->FileName());
      continue;
    }
    steps.push_back(std::move(step));
    steps.back().Number = frame.Step;
  }
}

std::vector<TStep> ReadSteps(int entry, const QString& folder, QStringList& problems) {
  std::vector<std::pair<int, QByteArray>> names;
  const int list = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = list < 0 ? nullptr : ::fdopendir(list)) {
    while (const dirent* item = ::readdir(dir))
      if (const int number = UndoStore::StepNumber(item->d_name); number > 0) names.emplace_back(number, item->d_name);
    ::closedir(dir);
  } else if (list >= 0) {
    ::close(list);
  }
  std::vector<TStep> steps;
  for (const auto& [number, name] : names) {
    TStep step;
    try {
      step.File = std::make_shared<TFileSource>(folder + u'/' + QString::fromLatin1(name));
    } catch (const TEngineError& e) {
      problems << e.Message();
      continue;
    }
    if (!ReadRecord(*step.File, step.Record)) {
      problems << Damaged(step.File->FileName());
      continue;
    }
    step.Number = number;
    steps.push_back(std::move(step));
  }
  const QHash<int, QByteArray> marks = UndoStore::ReadMarks(entry);
  ReadHeldBack(folder, marks, steps, problems);
  for (TStep& step : steps) ReadMark(entry, marks, step.Number, step);
  // Newest first, by number: a batch's records and its steps of their own files interleave.
  std::sort(steps.begin(), steps.end(), [](const TStep& a, const TStep& b) { return a.Number > b.Number; });
  return steps;
}
}  // namespace

TUndoOutcome UndoOperation(const TUndoEntry& entry, bool dryRun) {
  TUndoRun run(dryRun);
  const int journal = UndoStore::OpenJournal(false);
  const QByteArray name = entry.Id.toLatin1();
  const int folder = journal < 0 ? -1 : ::openat(journal, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int lock = folder < 0 ? -1 : UndoStore::LockEntry(folder);
  if (lock < 0) {
    run.Outcome.Problems << QStringLiteral("The undo entry \"%1\" is gone or in use").arg(entry.Description);
  } else {
    std::vector<TStep> steps = ReadSteps(folder, UndoFolder() + u'/' + entry.Id, run.Outcome.Problems);
    for (TStep& step : steps) run.Run(step);
    if (!dryRun && !run.Failed) UndoStore::RemoveEntry(journal, name);
    ::close(lock);
  }
  if (folder >= 0) ::close(folder);
  if (journal >= 0) ::close(journal);
  return run.Outcome;
}
