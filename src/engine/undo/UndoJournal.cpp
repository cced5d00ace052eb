#include "UndoStep.h"

#include "EngineError.h"
#include "HeldFile.h"
#include "NativeFile.h"
#include "SaveGroup.h"
#include "UndoRecord.h"
#include "UndoStore.h"

#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString gFolder;
TUndoLimits gLimits;
QMutex gMutex;  // guards the open operation: a multi-file save may run its files on threads
TUndoOperation::TState* gOpen = nullptr;
constexpr qint64 kMaxComplete = 4 << 20;  // the files listed beyond it are left out

[[noreturn]] void FailToKeep(int error) {
  throw TEngineError(QStringLiteral("Cannot keep the undo record in \"%1\": %2").arg(UndoFolder(), SystemReason(error)));
}

}  // namespace

struct TUndoOperation::TState {
  QString What;
  QStringList Fields;
  int Journal = -1;
  int Entry = -1;
  int Lock = -1;
  QByteArray Name;
  int Steps = 0;
  qint64 Started = 0;
  bool Unavailable = false;
  QStringList Files;  // each file once, under its newest name
  QSet<QString> Listed;  // the names in Files
  std::unique_ptr<TSaveGroup> Group;  // a batch's files held back until their group commits
  QByteArray Marks;  // a group's done marks, written as one file (UndoStore::kMarksPrefix)
  int MarksFrom = 0;
  int Records = -1;  // a batch's records (UndoStore::kRecordsName)
  qint64 RecordsEnd = 0;
  // A batch's journal trimmed to its bounds while the batch runs, not after: dropping the oldest
  // entries frees their blocks, which waits for the device where it discards them. A single
  // save trims after its steps, in their order (which the fault injection counts on).
  std::thread Trimming;
  TUndoLimits Limits;  // as they were when it started: the options may change meanwhile
  UndoStore::TKept Kept;
  bool Trimmed = false;

  ~TState() {
    if (Trimming.joinable()) Trimming.join();
  }

  // False when the journal folder cannot be had (a user without a writable data folder): the
  // operation then runs without an undo entry rather than not at all.
  bool Open() {
    if (Entry >= 0 || Unavailable) return !Unavailable;
    Journal = UndoStore::OpenJournal(true);
    if (Journal >= 0) Entry = UndoStore::MakeEntry(Journal, Name, Lock);
    if (Entry < 0) {
      if (Journal >= 0) ::close(Journal);
      Journal = -1;
      Unavailable = true;
      return false;
    }
    Started = QDateTime::currentMSecsSinceEpoch();
    if (Group) StartTrimming();
    return true;
  }
  void StartTrimming() {
    Limits = UndoLimits();
    try {
      Trimming = std::thread([this] {
        try {
          Kept = UndoStore::Trim(Journal, Name, 0, Limits);
          Trimmed = true;
        } catch (...) {  // no memory: trimmed whole when the operation ends instead
        }
      });
    } catch (...) {  // no thread to spare: likewise
    }
  }
  void Touch(const QString& file, const QString& renamedTo = QString()) {
    if (Listed.remove(file)) Files.removeAll(file);  // a batch lists thousands: look before scanning
    const QString& now = renamedTo.isEmpty() ? file : renamedTo;
    Files << now;
    Listed.insert(now);
  }
  QString Description() const {
    const QString what = Fields.isEmpty() ? What : Fields.join(QStringLiteral(", "));
    return what + QStringLiteral(" of %1 file%2").arg(Files.size()).arg(Files.size() == 1 ? "" : "s");
  }
  void Close() {
    if (Entry < 0) return;
    qint64 size = -1;  // not known: counted by the trim
    try {
      const QString complete = QString::number(Started) + u'\n' + Description() + u'\n' + Files.join(u'\n');
      UndoStore::WriteDurably(Entry, "complete", complete.toUtf8());
      size = UndoStore::RecordSize(Entry);
    } catch (int) {
      // The entry stays as one that was cut short, which undo handles as well.
    }
    if (Records >= 0) ::close(Records);
    ::close(Lock);
    ::close(Entry);
    if (Trimming.joinable()) Trimming.join();
    if (Trimmed && size >= 0)
      UndoStore::TrimKept(Journal, Name, std::move(Kept), size, Limits);
    else
      UndoStore::Trim(Journal, Name, size, UndoLimits());
    ::close(Journal);
  }
};

void SetUndoFolder(const QString& folder) { gFolder = folder; }

QString UndoFolder() {
  if (!gFolder.isEmpty()) return gFolder;
  const QString set = qEnvironmentVariable("TAGWRIGHT_UNDO");
  if (!set.isEmpty()) return set;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tagwright/undo");
}

void SetUndoLimits(const TUndoLimits& limits) {
  gLimits = {std::max(limits.Operations, 1), std::max<qint64>(limits.Megabytes, 1)};
}
TUndoLimits UndoLimits() { return gLimits; }

TUndoOperation::TUndoOperation(const QString& what) {
  QMutexLocker lock(&gMutex);
  if (gOpen) return;
  FState = std::make_unique<TState>();
  FState->What = what;
  gOpen = FState.get();
}

TUndoOperation::TUndoOperation(const QString& what, TFailureReport failed) : TUndoOperation(what) {
  if (FState) FState->Group = std::make_unique<TSaveGroup>(std::move(failed));
}

void TUndoOperation::Commit() {
  if (FState && FState->Group) FState->Group->Commit();
}

TUndoOperation::~TUndoOperation() {
  if (!FState) return;
  FState->Group.reset();  // commits what is held back; its steps' marks need the entry still open
  QMutexLocker lock(&gMutex);
  gOpen = nullptr;
  FState->Close();
}

void TUndoOperation::NoteField(const QString& name) {
  QMutexLocker lock(&gMutex);
  if (gOpen && !gOpen->Fields.contains(name)) gOpen->Fields << name;
}

namespace {
// The old content's hash; for a step held back, also into `after` the hash of what it will leave
// (an in-place step's from the same pass over the file).
QByteArray HashesOf(TFileSource& old, const TDurableChange& change, TContentHash kind, QByteArray* after) {
  if (!after) return HashOf(old, kind);
  switch (change.Kind) {
    case TDurableChange::Write:
      return HashesOfSplice(old, change.Pos, *change.Data, std::min(change.Pos + change.Length, old.Size()), kind, *after);
    case TDurableChange::Cut: return HashesOfSplice(old, change.Pos, {}, old.Size(), kind, *after);
    case TDurableChange::Rewrite: *after = HashOf(*change.Next, kind); break;
  }
  return HashOf(old, kind);
}
// Up to one read's worth, the content read whole into `whole`, as it is now; else the source.
TFileSource& ReadOnce(TFileSource& source, std::optional<TFileSource>& whole) {
  constexpr qint64 kOneRead = 1 << 20;
  if (source.Size() > kOneRead) return source;
  return whole.emplace(source.Descriptor(), source.FileName(), TFileSource::Whole);
}
// A held-back step's record, in the batch's records file: its number, frame and place are taken
// under the lock, the record itself is written outside it (the threads of a batch write theirs
// side by side). Raises an errno.
int KeepHeldBack(const TUndoRecord& record, TFileSource& old) {
  const qint64 length = RecordLength(record);
  int records = -1, number = 0;
  qint64 at = 0;
  {
    QMutexLocker lock(&gMutex);
    if (!gOpen) return -1;
    if (gOpen->Records < 0) {
      gOpen->Records = ::openat(gOpen->Entry, UndoStore::kRecordsName.constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (gOpen->Records < 0) throw errno;
    }
    number = gOpen->Steps + 1;
    const QByteArray frame = UndoStore::EncodeFrame(number, length);
    WriteAllAt(gOpen->Records, frame.constData(), frame.size(), gOpen->RecordsEnd);
    gOpen->Steps = number;
    records = gOpen->Records;
    at = gOpen->RecordsEnd + UndoStore::kFrameBytes;
    gOpen->RecordsEnd = at + length;
  }
  try {
    WriteRecord(records, record, &old, at);
  } catch (int) {
    const QByteArray spoilt = UndoStore::EncodeFrame(0, length);
    try {
      WriteAllAt(records, spoilt.constData(), spoilt.size(), at - UndoStore::kFrameBytes);
    } catch (int) {
      // Its checksum fails then, which undo takes for a step that never ran unless it has a mark.
    }
    throw;
  }
  return number;
}
}  // namespace

TUndoStep TUndoStep::Content(const QByteArray& path, const TFileIdentity& before, TFileSource& old,
                             const TDurableChange& change, bool later) {
  int entry = -1;
  {
    QMutexLocker lock(&gMutex);
    if (!gOpen || !gOpen->Open()) return {};
    entry = gOpen->Entry;
  }
  // The hashes and the comparison outside the lock: a batch prepares its files on several threads.
  // A small file and its copy are read once: the hashes, the comparison and the record read that.
  std::optional<TFileSource> oldRead, nextRead;
  TFileSource& from = ReadOnce(old, oldRead);
  TDurableChange read = change;
  if (change.Next) read.Next = &ReadOnce(*change.Next, nextRead);
  TUndoRecord record;
  record.Path = path;
  record.Before = before;
  record.OldSize = from.Size();
  TUndoStep step;
  step.FLater = later;
  step.FHash = record.Hash;
  record.OldHash = HashesOf(from, read, record.Hash, later ? &step.FNewHash : nullptr);
  switch (change.Kind) {
    case TDurableChange::Write: record.Pieces = PiecesOfWrite(from.Size(), change.Pos, change.Length); break;
    case TDurableChange::Cut: record.Pieces = PiecesOfCut(from.Size(), change.Pos); break;
    case TDurableChange::Rewrite: record.Pieces = PiecesOfRewrite(from, *read.Next); break;
  }
  try {
    if (later) {
      step.FNumber = KeepHeldBack(record, from);
      if (step.FNumber < 0) return {};
    } else {
      {
        QMutexLocker lock(&gMutex);
        if (!gOpen) return {};
        step.FNumber = ++gOpen->Steps;
      }
      UndoStore::WriteDurably(entry, UndoStore::StepName(step.FNumber, ".rec"), [&](int fd) { WriteRecord(fd, record, &from); });
    }
  } catch (int error) {
    FailToKeep(error);
  }
  QMutexLocker lock(&gMutex);
  if (gOpen) gOpen->Touch(DecodeFileName(path));
  return step;
}

TUndoStep TUndoStep::Rename(const QByteArray& from, const QByteArray& to, const TFileIdentity& identity,
                            TFileSource& content) {
  QMutexLocker lock(&gMutex);
  if (!gOpen) return {};
  TUndoRecord record;
  record.OldHash = HashOf(content, record.Hash);
  record.Kind = TUndoKind::Rename;
  record.Path = from;
  record.NewPath = to;
  record.Before = identity;
  if (!gOpen->Open()) return {};
  TUndoStep step;
  step.FHash = record.Hash;
  step.FNumber = ++gOpen->Steps;
  try {
    UndoStore::WriteDurably(gOpen->Entry, UndoStore::StepName(step.FNumber, ".rec"), [&](int fd) { WriteRecord(fd, record, nullptr); });
  } catch (int error) {
    FailToKeep(error);
  }
  gOpen->Touch(DecodeFileName(from), DecodeFileName(to));
  return step;
}

void TUndoStep::Done(const TFileIdentity& after, TFileSource* now) {
  QMutexLocker lock(&gMutex);
  if (FNumber < 0 || !gOpen || gOpen->Entry < 0) return;
  try {
    if (FLater) {  // one file for the group's marks, written by WriteUndoMarks
      if (gOpen->Marks.isEmpty()) gOpen->MarksFrom = FNumber;
      gOpen->Marks += UndoStore::EncodeMark(FNumber, EncodeIdentity(after) + FNewHash);
      return;
    }
    UndoStore::WriteDurably(gOpen->Entry, UndoStore::StepName(FNumber, ".done"), EncodeIdentity(after) + (now ? HashOf(*now, FHash) : QByteArray()));
  } catch (const TEngineError&) {
    // As below: the content is checked instead.
  } catch (int) {
    // Without the mark the step counts as cut short: undo then checks the content instead.
  }
}

int UndoEntryDescriptor() {
  QMutexLocker lock(&gMutex);
  return gOpen && gOpen->Entry >= 0 ? gOpen->Entry : -1;
}

void WriteUndoMarks() {
  QMutexLocker lock(&gMutex);
  if (!gOpen || gOpen->Entry < 0 || gOpen->Marks.isEmpty()) return;
  try {
    UndoStore::WriteDurably(gOpen->Entry, UndoStore::kMarksPrefix + QByteArray::number(gOpen->MarksFrom), gOpen->Marks, false);
  } catch (int) {
    // Without the marks the steps count as cut short: undo then checks the content instead.
  }
  gOpen->Marks.clear();
}

QList<TUndoEntry> UndoEntries() {
  QList<TUndoEntry> entries;
  const int journal = UndoStore::OpenJournal(false);
  if (journal < 0) return entries;
  const QList<QByteArray> names = UndoStore::Entries(journal);
  for (auto name = names.crbegin(); name != names.crend(); ++name) {
    const int folder = ::openat(journal, name->constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    const int lock = UndoStore::LockEntry(folder);
    QStringList complete = QString::fromUtf8(UndoStore::ReadSmall(folder, "complete", kMaxComplete)).split(u'\n');
    struct stat made {};
    ::fstat(folder, &made);
    ::close(folder);
    if (lock < 0) continue;  // still being written
    ::close(lock);
    TUndoEntry entry;
    entry.Id = QString::fromLatin1(*name);
    entry.Interrupted = complete.size() < 2;
    entry.When = entry.Interrupted ? QDateTime::fromSecsSinceEpoch(made.st_mtime) : QDateTime::fromMSecsSinceEpoch(complete.takeFirst().toLongLong());
    entry.Description = entry.Interrupted ? QStringLiteral("an operation that was cut short") : complete.takeFirst();
    if (!entry.Interrupted) entry.Files = complete;
    entries << entry;
  }
  ::close(journal);
  return entries;
}

QString UndoEntryLine(const TUndoEntry& entry) {
  return entry.When.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("  ") + entry.Description;
}
