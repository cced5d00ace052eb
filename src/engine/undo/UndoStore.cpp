/*
 * Keeps the undo journal on disk as numbered entry folders. Two kinds of flock guard it. A
 * blocking lock on the journal folder serializes numbering new entries and trimming across
 * processes. A non-blocking lock on an entry marks it as in use, so a trim skips it and no second
 * undo starts on it. Files are written under a ".part" name and renamed into place. An entry is
 * removed by first renaming it to "NNNN.gone" and then deleting its files, so a kill leaves either
 * the whole entry or a ".gone" folder that the next trim clears. Step names, done marks and record
 * frames are encoded here for the restore side to read back.
 */
#include "UndoStore.h"

#include "EngineError.h"
#include "NativeFile.h"
#include "Sha256.h"
#include "UndoJournal.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace UndoStore {
namespace {
// Entry names are padded to a fixed width (entry 42 is "0000000042"), so a bytewise sort of names
// is also a numeric sort, which is what makes Entries oldest first.
constexpr int kNameDigits = 10;
constexpr int kStepDigits = 4;

// Only exactly ten ASCII digits qualify; "0000000042.gone", "size" and step files do not.
bool IsEntryName(const QByteArray& name) {
  return name.size() == kNameDigits && std::all_of(name.cbegin(), name.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// Opens its own descriptor on "." because closedir closes the descriptor fdopendir took, and the
// caller's folder descriptor must stay open. Returns no names when the folder cannot be listed.
QList<QByteArray> Names(int folder) {
  QList<QByteArray> names;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names << name;
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

const QByteArray kSizeName = QByteArrayLiteral("size");

// Sums the size of each name without following links; a name that fails to stat adds nothing.
qint64 SizeOfFiles(int folder) {
  qint64 size = 0;
  for (const QByteArray& file : Names(folder)) {
    struct stat info {};
    if (::fstatat(folder, file.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) size += info.st_size;
  }
  return size;
}

// A finished entry's size is noted in it once (RecordSize): every later trim would otherwise
// stat each of its files, thousands for a batch. Entries without the note (cut short, or from
// earlier versions) are counted file by file.
qint64 EntrySize(int journal, const QByteArray& name) {
  // A folder that cannot be opened counts as 0 bytes.
  const int folder = ::openat(journal, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return 0;
  bool noted = false;
  // Twenty bytes hold any non-negative qint64 in decimal. An empty, absent or half-written note
  // fails toLongLong, and the files are then counted one by one.
  qint64 size = ReadSmall(folder, kSizeName, 20).toLongLong(&noted);
  if (!noted || size < 0) size = SizeOfFiles(folder);
  ::close(folder);
  return size;
}

// Errors are ignored; if anything is left in the folder, the final AT_REMOVEDIR fails and the
// folder stays.
void RemoveFolder(int journal, const QByteArray& name) {
  const int folder = ::openat(journal, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) {
    for (const QByteArray& file : Names(folder)) ::unlinkat(folder, file.constData(), 0);
    ::close(folder);
  }
  ::unlinkat(journal, name.constData(), AT_REMOVEDIR);
}

// An entry another process works on is locked; one that is in use cannot be dropped. The lock
// on an entry that is not in use, -1 otherwise: held while it is dropped, no undo starts on it.
int LockUnused(int journal, const QByteArray& name) {
  // LockEntry opens its own descriptor, so closing `folder` here does not drop the lock returned.
  const int folder = ::openat(journal, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  const int lock = LockEntry(folder);
  ::close(folder);
  return lock;
}

// An entry whose folder cannot be opened also reports as in use, so Trim leaves it out of its
// count.
bool InUse(int journal, const QByteArray& name) {
  const int lock = LockUnused(journal, name);
  if (lock >= 0) ::close(lock);
  return lock < 0;
}

// Waits for the exclusive lock and holds it until the scope ends. If the journal cannot be
// reopened, the code runs without the lock.
struct TJournalLock {
  int fd;
  explicit TJournalLock(int journal) : fd(::openat(journal, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~TJournalLock() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

// mkpath also makes missing parents. The owner-only mode is applied only when `create` is set.
int OpenJournal(bool create) {
  const QString folder = UndoFolder();
  if (create && !QDir().mkpath(folder)) return -1;
  const int fd = ::open(EncodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && create) ::fchmod(fd, 0700);
  return fd;
}

// The next number is one past the highest number among live and ".gone" entries, so a number still
// being deleted is never handed out again. For example, "0000000003" and "0000000005.gone" give
// "0000000006". The journal fsync makes the new folder's name durable before any record goes into
// it.
int MakeEntry(int journal, QByteArray& name, int& lock) {
  TJournalLock journalLock(journal);
  qint64 next = 1;
  for (const QByteArray& existing : Names(journal))
    if (IsEntryName(existing) || (existing.endsWith(".gone") && IsEntryName(existing.left(kNameDigits))))
      next = std::max(next, existing.left(kNameDigits).toLongLong() + 1);
  name = QByteArray::number(next).rightJustified(kNameDigits, '0');
  if (::mkdirat(journal, name.constData(), 0700) != 0) return -1;
  ::fsync(journal);
  const int entry = ::openat(journal, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  lock = entry < 0 ? -1 : LockEntry(entry);  // before another process's trim may see it
  return entry;
}

qint64 RecordSize(int entry) {
  // Not flushed: a note lost to a crash is counted again, and one cut short does not read as a number.
  const qint64 size = SizeOfFiles(entry);
  WriteDurably(entry, kSizeName, QByteArray::number(size), false);
  return size;
}

// O_TRUNC overwrites a ".part" left by an earlier kill. If `fill` or the fsync fails, the part
// file is closed and unlinked and the errno (an int) is rethrown. The rename replaces any earlier
// file of that name in one step, and the folder fsync makes the rename itself durable.
void WriteDurably(int folder, const QByteArray& name, const std::function<void(int)>& fill, bool sync) {
  const QByteArray part = name + ".part";
  const int fd = ::openat(folder, part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw errno;
  try {
    fill(fd);
    if (sync && ::fsync(fd) != 0) throw errno;
  } catch (...) {
    ::close(fd);
    ::unlinkat(folder, part.constData(), 0);
    throw;
  }
  ::close(fd);
  if (::renameat(folder, part.constData(), folder, name.constData()) != 0) throw errno;
  if (sync && ::fsync(folder) != 0) throw errno;
}

void WriteDurably(int folder, const QByteArray& name, const QByteArray& content, bool sync) {
  WriteDurably(folder, name, [&](int fd) {
    for (qint64 done = 0; done < content.size();) {
      const ssize_t put = ::write(fd, content.constData() + done, size_t(content.size() - done));
      // A write interrupted by a signal is retried. A write of zero bytes becomes EIO so the loop
      // cannot spin.
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw put < 0 ? errno : EIO;
      done += put;
    }
  }, sync);
}

// An absent file and an empty file both give an empty result. Bytes past `limit` are not read, and
// a read error keeps what was read so far. The buffer is allocated at `limit` and truncated
// afterwards.
QByteArray ReadSmall(int folder, const QByteArray& name, qint64 limit) {
  const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  QByteArray bytes(limit, Qt::Uninitialized);
  qint64 done = 0;
  while (done < limit) {
    const ssize_t got = ::read(fd, bytes.data() + done, size_t(limit - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  ::close(fd);
  bytes.truncate(done);
  return bytes;
}

namespace {
// 76 bytes: a 4-byte step number, then 72 bytes of what "sNNNN.done" holds. The restore side takes
// the first 40 bytes as the identity and the rest as the hash.
constexpr qint64 kMarkBytes = 4 + 5 * 8 + 32;  // the step, its identity, its content's hash
// 64 MiB holds 883,011 whole marks of 76 bytes.
constexpr qint64 kMaxMarks = 64 << 20;
}  // namespace

// For example, 7 gives "s0007.rec" and 12345 gives "s12345.rec".
QByteArray StepName(int number, const char* suffix) {
  return 's' + QByteArray::number(number).rightJustified(kStepDigits, '0') + suffix;
}

// Nine digits at most keeps toInt from overflowing. "s.rec" fails toInt, and "s0000.rec" gives 0,
// so both return -1.
int StepNumber(const QByteArray& name) {
  if (!name.startsWith('s') || !name.endsWith(".rec")) return -1;
  const QByteArray digits = name.mid(1, name.size() - 5);
  bool ok = false;
  const int number = digits.size() <= 9 && std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; })
                         ? digits.toInt(&ok)
                         : -1;
  // One name per step: "s00001.rec" is nobody's.
  return ok && number > 0 && StepName(number, ".rec") == name ? number : -1;
}

// The done bytes are padded with zeros or cut to 72 bytes, so every mark is exactly kMarkBytes
// long.
QByteArray EncodeMark(int step, const QByteArray& done) {
  const quint32 number = qToLittleEndian(quint32(step));
  return QByteArray(reinterpret_cast<const char*>(&number), 4) + done.leftJustified(kMarkBytes - 4, '\0', true);
}

// Files are read in bytewise name order ("marks-10" before "marks-2"). A trailing partial slot is
// ignored, and a step number seen again replaces the mark read earlier.
QHash<int, QByteArray> ReadMarks(int folder) {
  QHash<int, QByteArray> marks;
  for (const QByteArray& name : Names(folder)) {
    if (!name.startsWith(kMarksPrefix)) continue;
    const QByteArray bytes = ReadSmall(folder, name, kMaxMarks);
    for (qint64 at = 0; at + kMarkBytes <= bytes.size(); at += kMarkBytes)
      marks.insert(int(qFromLittleEndian<quint32>(bytes.constData() + at)), bytes.mid(at + 4, kMarkBytes - 4));
  }
  return marks;
}

namespace {
constexpr char kFrameMagic[4] = {'T', 'W', 'R', 'F'};
constexpr qint64 kFrameCheck = 8;  // the first bytes of the XXH3-128 of the frame's number and length

// Takes the first 8 bytes of the canonical (big-endian) XXH3-128 digest of the frame's first 16
// bytes.
QByteArray FrameCheck(const QByteArray& head) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(head.constData(), size_t(head.size())));
  return QByteArray(reinterpret_cast<const char*>(canonical.digest), kFrameCheck);
}
// Earlier builds checked frames with SHA-256; without the crypto library such a frame is not read.
bool FrameChecks(const QByteArray& head, const QByteArray& check) {
  // XXH3 is tried first. SHA-256 is computed only when that check fails.
  if (check == FrameCheck(head)) return true;
  try {
    return check == TSha256::Of(head).left(kFrameCheck);
  } catch (const TEngineError&) {
    return false;
  }
}
}  // namespace

// Layout: 4 magic bytes, the step as 4 bytes little-endian, the length as 8 bytes little-endian,
// then 8 check bytes, 24 in all (kFrameBytes).
QByteArray EncodeFrame(int step, qint64 length) {
  QByteArray frame(kFrameMagic, sizeof kFrameMagic);
  const quint32 number = qToLittleEndian(quint32(step));
  const quint64 size = qToLittleEndian(quint64(length));
  frame.append(reinterpret_cast<const char*>(&number), 4).append(reinterpret_cast<const char*>(&size), 8);
  return frame + FrameCheck(frame);
}

// For example, a 124-byte file whose frame at 0 gives length 100 yields one frame {step, 24, 100};
// the next position, 124, is the file's end. Frames with step 0 are returned, and callers skip
// them.
QList<TFrame> ReadFrames(TFileSource& file) {
  QList<TFrame> frames;
  for (qint64 at = 0; at < file.Size();) {
    const QByteArray frame = file.ReadAt(at, kFrameBytes);
    // A short read gives -1. A stored length with its top bit set also turns negative and ends the
    // scan.
    const qint64 length = frame.size() == kFrameBytes ? qint64(qFromLittleEndian<quint64>(frame.constData() + 8)) : -1;
    if (length < 0 || !frame.startsWith(QByteArray(kFrameMagic, sizeof kFrameMagic)) ||
        !FrameChecks(frame.left(16), frame.mid(16)) || length > file.Size() - at - kFrameBytes)
      break;
    const quint32 step = qFromLittleEndian<quint32>(frame.constData() + 4);
    // A step number above int's range ends the scan rather than wrapping.
    if (step > quint32(std::numeric_limits<int>::max())) break;
    frames.append({int(step), at + kFrameBytes, length});
    at += kFrameBytes + length;
  }
  return frames;
}

// flock locks belong to an open file description, so even a second open in the same process
// conflicts. That is why Trim does not test `keep`, which its caller already holds.
int LockEntry(int entry) {
  const int fd = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Skips ".gone" folders and the journal's other names; the order is oldest first because names are
// fixed-width.
QList<QByteArray> Entries(int journal) {
  QList<QByteArray> entries;
  for (const QByteArray& name : Names(journal))
    if (IsEntryName(name)) entries << name;
  return entries;
}

// If the rename fails (the entry is gone already), nothing is done. The fsync makes the
// disappearance durable before the files are deleted.
void RemoveEntry(int journal, const QByteArray& name) {
  const QByteArray gone = name + ".gone";
  if (::renameat(journal, name.constData(), journal, gone.constData()) != 0) return;
  ::fsync(journal);
  RemoveFolder(journal, gone);
}

namespace {
// Drops the oldest of `kept` (not `keep`) while they are beyond the limits; what stays is kept.
void DropOldest(int journal, const QByteArray& keep, TKept& kept, const TUndoLimits& limits) {
  // For example, 100 megabytes allows 104,857,600 bytes.
  const qint64 maxBytes = limits.Megabytes * 1024 * 1024;
  // `k` advances only past `keep`; after a removal the next entry slides into slot `k`. For
  // example, with a limit of 2 operations and entries A, B, keep, only A is dropped.
  for (qsizetype k = 0; k < kept.Names.size() && (kept.Names.size() > limits.Operations || kept.Total > maxBytes);) {
    if (kept.Names[k] == keep) {
      ++k;
      continue;
    }
    // The lock stays held across the removal, so no undo can start on the entry meanwhile.
    if (const int lock = LockUnused(journal, kept.Names[k]); lock >= 0) {  // one in use is not counted
      RemoveEntry(journal, kept.Names[k]);
      ::close(lock);
    }
    kept.Total -= kept.Sizes[k];
    kept.Names.removeAt(k);
    kept.Sizes.removeAt(k);
  }
}
}  // namespace

// Holds the journal lock throughout. Leftover ".gone" folders are cleared first. Then every entry
// not in use, plus `keep`, is collected with its size. A negative `keepSize` counts keep's files
// instead.
TKept Trim(int journal, const QByteArray& keep, qint64 keepSize, const TUndoLimits& limits) {
  TJournalLock lock(journal);
  for (const QByteArray& name : Names(journal))
    if (name.endsWith(".gone")) RemoveFolder(journal, name);  // what a kill left of a removal
  TKept kept;
  for (const QByteArray& name : Entries(journal)) {
    if (name != keep && InUse(journal, name)) continue;
    kept.Names << name;
    kept.Sizes << (name == keep && keepSize >= 0 ? keepSize : EntrySize(journal, name));
    kept.Total += kept.Sizes.last();
  }
  DropOldest(journal, keep, kept, limits);
  return kept;
}

void TrimKept(int journal, const QByteArray& keep, TKept kept, qint64 keepSize, const TUndoLimits& limits) {
  const qsizetype at = kept.Names.indexOf(keep);
  if (at < 0) {  // the trim did not see the journal (no descriptor to list it, say): a whole one
    Trim(journal, keep, keepSize, limits);
    return;
  }
  // For example, a Total of 50 MiB with keep counted at 2 MiB and `keepSize` 10 MiB becomes 58 MiB
  // before any drop.
  kept.Total += keepSize - kept.Sizes[at];
  kept.Sizes[at] = keepSize;
  // The journal lock is taken only for the dropping; the size adjustment works on this process's
  // own copy of `kept`.
  TJournalLock lock(journal);
  DropOldest(journal, keep, kept, limits);
}
}  // namespace UndoStore
