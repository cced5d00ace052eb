#include "LinkedBackup.h"

#include "EngineError.h"
#include "FileIdentity.h"
#include "NativeFile.h"
#include "Sha256.h"

#include <QMutex>
#include <QtEndian>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The record: a header, the hash of each piece of the new content, the old content. Pieces end at
// every 4 KiB and at the old content's end: a write cut short stops at a page, so a file that a
// kill or a failure left during the overwrite or while the old content was put back is, piece by
// piece, the old or the new content.
constexpr char kMagic[8] = {'T', 'W', 'R', 'E', 'C', 'v', '0', '2'};
constexpr qint64 kBlock = 4096;
constexpr qint64 kChunk = 1 << 20;  // a multiple of kBlock
constexpr qint64 kHash = 32;
constexpr qint64 kHeader = 8 + 4 * 8 + kHash;

QString gFolder;

struct THeader {
  quint64 Device = 0, Inode = 0;
  qint64 OldSize = 0, NewSize = 0;
  QByteArray OldHash;

  // The old content's end splits a block of the new content in two pieces.
  bool Split() const { return OldSize < NewSize && OldSize % kBlock != 0; }
  qint64 Pieces() const { return (NewSize + kBlock - 1) / kBlock + (Split() ? 1 : 0); }
  // The new content's piece that begins at `pos`.
  qint64 PieceAt(qint64 pos) const { return pos / kBlock + (Split() && pos >= OldSize ? 1 : 0); }
  qint64 PieceEnd(qint64 pos, qint64 limit) const {
    qint64 end = std::min((pos / kBlock + 1) * kBlock, limit);
    for (qint64 edge : {OldSize, NewSize})
      if (pos < edge) end = std::min(end, edge);
    return end;
  }
  qint64 OldAt() const { return kHeader + Pieces() * kHash; }
};

QByteArray Encode(const THeader& h) {
  QByteArray out(kMagic, sizeof kMagic);
  for (quint64 v : {h.Device, h.Inode, quint64(h.OldSize), quint64(h.NewSize)}) {
    const quint64 little = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&little), 8);
  }
  return out + h.OldHash;
}

// A complete record of a plausible size, or false: one a kill cut short while it was written.
bool Decode(const QByteArray& bytes, qint64 recordSize, THeader& h) {
  if (bytes.size() != kHeader || !bytes.startsWith(QByteArray(kMagic, sizeof kMagic))) return false;
  quint64 v[4];
  for (int k = 0; k < 4; ++k) v[k] = qFromLittleEndian<quint64>(bytes.constData() + 8 + 8 * k);
  h = {v[0], v[1], qint64(v[2]), qint64(v[3]), bytes.mid(40, kHash)};
  if (h.OldSize < 0 || h.NewSize < 0 || h.OldSize > recordSize || h.NewSize / kBlock * kHash > recordSize) return false;
  return h.OldAt() + h.OldSize == recordSize;
}

QByteArray Sha(const char* data, qint64 size) {
  return TSha256::Of(QByteArrayView(data, size));
}

// The bytes read, fewer only at the end of the file; -1 on an error.
qint64 ReadFull(int fd, qint64 pos, char* data, qint64 size) {
  for (qint64 done = 0; done < size;) {
    const ssize_t got = ::pread(fd, data + done, size_t(size - done), off_t(pos + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? -1 : done;
    done += got;
  }
  return size;
}

void WriteFull(int fd, qint64 pos, const char* data, qint64 size) {
  for (qint64 done = 0; done < size;) {
    const ssize_t put = ::pwrite(fd, data + done, size_t(size - done), off_t(pos + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw put < 0 ? errno : EIO;
    done += put;
  }
}

QByteArray Prefix(const struct stat& file) {
  return QByteArray::number(quint64(file.st_dev)) + '-' + QByteArray::number(quint64(file.st_ino)) + '-';
}

// Sticky and writable by all when this process makes it; a setgid folder would give a record a
// group its maker is no member of, which the trust check below relies on.
int OpenFolder(bool create, struct stat* opened = nullptr) {
  const QByteArray path = EncodeFileName(RecoveryFolder());
  const bool made = create && ::mkdir(path.constData(), 0700) == 0;
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && made) ::fchmod(fd, 01777);
  struct stat own {};
  struct stat& info = opened ? *opened : own;
  if (fd >= 0 && (::fstat(fd, &info) != 0 || (info.st_mode & S_ISGID))) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// The record's owner, group and mode grant nothing to anyone who may not write the file: made by
// root it is the file owner's; the group is the file's where its maker is a member.
void ShareWithWriters(int record, const struct stat& file) {
  if (::geteuid() == 0) {
    [[maybe_unused]] int ignored = ::fchown(record, file.st_uid, file.st_gid);
  } else {
    [[maybe_unused]] int ignored = ::fchown(record, uid_t(-1), file.st_gid);
  }
  struct stat now {};
  ::fstat(record, &now);
  mode_t mode = 0600 | (file.st_mode & 06);
  if (now.st_gid == file.st_gid) mode |= file.st_mode & 060;
  ::fchmod(record, mode);
}

bool MayWrite(const struct stat& record, const struct stat& file) {
  const bool owner = record.st_uid == 0 || record.st_uid == file.st_uid ||
                     ((file.st_mode & S_IWGRP) && record.st_gid == file.st_gid) || (file.st_mode & S_IWOTH);
  const bool group = !(record.st_mode & S_IWGRP) || ((file.st_mode & S_IWGRP) && record.st_gid == file.st_gid);
  const bool others = !(record.st_mode & S_IWOTH) || (file.st_mode & S_IWOTH);
  return S_ISREG(record.st_mode) && record.st_nlink == 1 && owner && group && others;
}

// False when the folder could not be listed.
bool ListNames(int folder, QList<QByteArray>& names) {
  const int listed = ::dup(folder);
  DIR* list = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!list) {
    if (listed >= 0) ::close(listed);
    return false;
  }
  while (const dirent* entry = ::readdir(list))
    if (entry->d_name[0] != '.') names << QByteArray(entry->d_name);
  ::closedir(list);
  return true;
}

// The recovery folder's names, listed again only when it may have changed: every save of a batch
// looks, and the folder rarely changes. Its modification time moves with every name put in or
// taken out, except within the file system's time step of the listing (two seconds on FAT): a
// listing made within three seconds of the last change is not kept.
struct TListed {
  quint64 Device = 0, Inode = 0;
  qint64 ModifiedNs = -1;
  QList<QByteArray> Names;
  bool Shows(const struct stat& info) const {
    return ModifiedNs == Nanoseconds(info.st_mtim) && Device == quint64(info.st_dev) && Inode == quint64(info.st_ino);
  }
};
QMutex gListedMutex;
TListed gListed;

QList<QByteArray> FolderNames(int folder, const struct stat& info) {
  QMutexLocker lock(&gListedMutex);
  if (gListed.Shows(info)) return gListed.Names;
  const qint64 modified = Nanoseconds(info.st_mtim);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  QList<QByteArray> names;
  if (ListNames(folder, names) && Nanoseconds(now) - modified > 3'000'000'000)  // a failed listing is not kept
    gListed = {quint64(info.st_dev), quint64(info.st_ino), modified, names};
  else
    gListed = {};
  return names;
}

// True when the folder, as its name shows it now, holds the names last listed and none is a
// record of `file`: the folder need not even be opened.
bool KnownToHoldNoRecordOf(const struct stat& file) {
  struct stat folder {};
  if (::lstat(EncodeFileName(RecoveryFolder()).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
  QMutexLocker lock(&gListedMutex);
  if (!gListed.Shows(folder)) return false;
  if (gListed.Names.isEmpty()) return true;
  const QByteArray prefix = Prefix(file);
  return std::none_of(gListed.Names.cbegin(), gListed.Names.cend(), [&](const QByteArray& name) { return name.startsWith(prefix); });
}

QString FolderText() { return DisplayFileName(RecoveryFolder()); }

// Removes a record; one of another user that the sticky folder keeps is emptied instead, which
// leaves it inert.
void Remove(int folder, const QByteArray& name, int fd) {
  if (::unlinkat(folder, name.constData(), 0) != 0) [[maybe_unused]] int ignored = ::ftruncate(fd, 0);
  ::fsync(folder);
}

// What the held file is, compared with a record of it.
enum class TState { New, Old, HalfWritten, Other };

// Reads the file piece by piece beside the record: every piece the old or the new content's one
// at that place, and the file the old or the new size long or a whole number of blocks between
// them (the new content written past the old end), is what only this program's writes leave.
class TClassifier {
public:
  TClassifier(int file, qint64 fileSize, int record, const THeader& h)
      : FFile(file), FSize(fileSize), FRecord(record), FH(h) {}

  TState Run() {
    QByteArray mine(kChunk, Qt::Uninitialized), old(kChunk, Qt::Uninitialized), hashes;
    bool allOld = FSize == FH.OldSize, allNew = FSize == FH.NewSize, mixed = true;
    for (qint64 pos = 0; pos < FSize && (allOld || allNew || mixed); pos += kChunk) {
      const qint64 n = std::min(kChunk, FSize - pos), oldN = std::clamp<qint64>(FH.OldSize - pos, 0, n);
      const qint64 first = FH.PieceAt(pos), count = std::clamp<qint64>(FH.Pieces() - first, 0, kChunk / kBlock + 1);
      hashes.resize(count * kHash);
      if (Read(FFile, pos, mine.data(), n) || Read(FRecord, FH.OldAt() + pos, old.data(), oldN) ||
          Read(FRecord, kHeader + first * kHash, hashes.data(), hashes.size()))
        throw EIO;
      for (qint64 at = pos; at < pos + n;) {
        const qint64 end = FH.PieceEnd(at, pos + n);
        const char* piece = mine.constData() + (at - pos);
        const bool isOld = end <= FH.OldSize && std::memcmp(piece, old.constData() + (at - pos), size_t(end - at)) == 0;
        const qint64 index = FH.PieceAt(at) - first;
        const bool isNew = end <= FH.NewSize && index < count &&
                           Sha(piece, end - at) == QByteArrayView(hashes.constData() + index * kHash, kHash);
        allOld = allOld && isOld;
        allNew = allNew && isNew;
        mixed = mixed && (isOld || isNew);
        at = end;
      }
    }
    if (allNew) return TState::New;
    if (allOld) return TState::Old;
    const bool between = FSize > FH.OldSize && FSize < FH.NewSize && FSize % kBlock == 0;
    const bool size = FSize == FH.OldSize || FSize == FH.NewSize || between;
    return mixed && size ? TState::HalfWritten : TState::Other;
  }

private:
  // True when fewer than `size` bytes could be read.
  static bool Read(int fd, qint64 pos, char* data, qint64 size) { return ReadFull(fd, pos, data, size) != size; }

  int FFile;
  qint64 FSize;
  int FRecord;
  const THeader& FH;
};

bool OldContentIntact(int record, const THeader& h) {
  TSha256 whole;
  QByteArray chunk(kChunk, Qt::Uninitialized);
  for (qint64 pos = 0; pos < h.OldSize; pos += kChunk) {
    const qint64 n = std::min(kChunk, h.OldSize - pos);
    if (ReadFull(record, h.OldAt() + pos, chunk.data(), n) != n) return false;
    whole.AddData(QByteArrayView(chunk.constData(), n));
  }
  return whole.Result() == h.OldHash;
}

// One record of the held file: done with, put back, or dropped with a note.
QString Finish(int folder, const QByteArray& name, int record, int file, const QString& fileName,
               const TPutBack& putBack) {
  struct stat info {}, held {};
  ::fstat(record, &info);
  ::fstat(file, &held);
  QByteArray header(kHeader, '\0');
  THeader h;
  if (ReadFull(record, 0, header.data(), kHeader) != kHeader || !Decode(header, info.st_size, h)) {
    Remove(folder, name, record);  // cut short while it was written: the overwrite never began
    return {};
  }
  if (h.Device != quint64(held.st_dev) || h.Inode != quint64(held.st_ino)) return {};
  TState state;
  try {
    state = TClassifier(file, held.st_size, record, h).Run();
  } catch (int error) {
    throw TEngineError(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, SystemReason(error)));
  }
  QString note;
  if (state == TState::HalfWritten && OldContentIntact(record, h)) {
    TFileSource old(record, fileName);
    putBack(old, h.OldAt(), h.OldSize);
    note = QStringLiteral("A save of this file was cut short; its old content was put back first");
  } else if (state == TState::HalfWritten) {
    note = QStringLiteral("The old content a cut-short save kept is damaged; it was not put back");
  } else if (state == TState::Other) {
    note = QStringLiteral("The old content a cut-short save kept was not put back: another program changed the file since");
  }
  Remove(folder, name, record);
  return note;
}
}  // namespace

void SetRecoveryFolder(const QString& folder) { gFolder = folder; }

QString RecoveryFolder() {
  if (!gFolder.isEmpty()) return gFolder;
  const QString chosen = DecodeFileName(qgetenv("TAGWRIGHT_RECOVERY"));
  return chosen.isEmpty() ? QStringLiteral("/var/tmp/tagwright-recovery") : chosen;
}

TLinkedBackup::TLinkedBackup(int fileFd, const QString& fileName, TFileSource& old, TFileSource& next)
    : FFileName(fileName), FOldSize(old.Size()), FNewSize(next.Size()) {
  struct stat file {};
  if (::fstat(fileFd, &file) != 0) Fail(errno);
  FFolder = OpenFolder(true);
  if (FFolder < 0) Fail(errno);
  for (int attempt = 0; FFd < 0 && attempt < 100; ++attempt) {
    FName = Prefix(file) + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    FFd = ::openat(FFolder, FName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FFd < 0 && errno != EEXIST) break;
  }
  if (FFd < 0) {
    const int error = errno;
    FName.clear();
    ::close(FFolder);
    Fail(error);
  }
  try {
    ShareWithWriters(FFd, file);
    WriteRecord(file, old, next);
  } catch (...) {
    Close();
    throw;
  }
}

void TLinkedBackup::WriteRecord(const struct stat& file, TFileSource& old, TFileSource& next) {
  THeader h{quint64(file.st_dev), quint64(file.st_ino), FOldSize, FNewSize, {}};
  QByteArray chunk(kChunk, Qt::Uninitialized), hashes;
  TSha256 whole;
  try {
    // A header of zeros until the rest is written: a kill before it leaves a record known as cut short.
    WriteFull(FFd, 0, QByteArray(kHeader, '\0').constData(), kHeader);
    for (qint64 pos = 0; pos < FNewSize; pos += kChunk) {
      const qint64 n = std::min(kChunk, FNewSize - pos);
      if (next.ReadInto(pos, chunk.data(), n) != n) throw EIO;
      hashes.clear();
      for (qint64 at = pos, end; at < pos + n; at = end) {
        end = h.PieceEnd(at, pos + n);
        hashes += Sha(chunk.constData() + (at - pos), end - at);
      }
      WriteFull(FFd, kHeader + h.PieceAt(pos) * kHash, hashes.constData(), hashes.size());
    }
    for (qint64 pos = 0; pos < FOldSize; pos += kChunk) {
      const qint64 n = std::min(kChunk, FOldSize - pos);
      if (old.ReadInto(pos, chunk.data(), n) != n) throw EIO;
      whole.AddData(QByteArrayView(chunk.constData(), n));
      WriteFull(FFd, h.OldAt() + pos, chunk.constData(), n);
    }
    h.OldHash = whole.Result();
    WriteFull(FFd, 0, Encode(h).constData(), kHeader);
  } catch (int error) {
    Fail(error);
  }
  if (::fsync(FFd) != 0) Fail(errno);
  ::fsync(FFolder);  // the record's name must be on disk before the file is written
}

TLinkedBackup::~TLinkedBackup() { Close(); }

void TLinkedBackup::Close() {
  FSource.reset();
  if (FFd >= 0) {
    if (!FKeep) Remove(FFolder, FName, FFd);
    ::close(FFd);
    FFd = -1;
  }
  if (FFolder >= 0) ::close(std::exchange(FFolder, -1));
}

void TLinkedBackup::Fail(int error) const {
  throw TEngineError(QStringLiteral("Cannot keep the old content of \"%1\" in \"%2\": %3")
                         .arg(FFileName, FolderText(), SystemReason(error)));
}

bool TLinkedBackup::HoldsNewContent(int fileFd) {
  struct stat file {};
  try {
    if (::fstat(fileFd, &file) != 0) throw errno;
    const THeader h{quint64(file.st_dev), quint64(file.st_ino), FOldSize, FNewSize, {}};
    return TClassifier(fileFd, file.st_size, FFd, h).Run() == TState::New;
  } catch (int error) {
    Keep();  // what the file holds is not known: the next save judges it
    throw TEngineError(QStringLiteral("Cannot read \"%1\" back after writing it: %2; its old content is kept in \"%3\"")
                           .arg(FFileName, SystemReason(error), Path()));
  }
}

void TLinkedBackup::SetAside() {
  FKeep = true;
  const QByteArray kept = "kept-" + FName;
  if (::renameat(FFolder, FName.constData(), FFolder, kept.constData()) != 0) return;
  FName = kept;
  ::fsync(FFolder);
}

QString TLinkedBackup::Path() const { return RecoveryFolder() + u'/' + DecodeFileName(FName); }

TFileSource& TLinkedBackup::Source() {
  if (!FSource) FSource = std::make_unique<TFileSource>(FFd, FFileName);
  return *FSource;
}

qint64 TLinkedBackup::From() const { return THeader{0, 0, FOldSize, FNewSize, {}}.OldAt(); }

QStringList TLinkedBackup::Recover(int fileFd, const QString& fileName, const TPutBack& putBack) {
  struct stat file {};
  ::fstat(fileFd, &file);
  if (KnownToHoldNoRecordOf(file)) return {};
  struct stat listed {};
  const int folder = OpenFolder(false, &listed);
  if (folder < 0) return {};
  const QByteArray prefix = Prefix(file);
  QList<QByteArray> names;
  for (const QByteArray& name : FolderNames(folder, listed))
    if (name.startsWith(prefix)) names << name;
  QStringList notes;
  try {
    for (const QByteArray& name : names) {
      // Not followed, not used: a link, a FIFO, a record someone who may not write the file made.
      struct stat named {}, opened {};
      if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !MayWrite(named, file)) continue;
      int fd = ::openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == EACCES) fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == EACCES)
        throw TEngineError(QStringLiteral("Cannot read \"%1\", the old content a cut-short save of \"%2\" kept: %3")
                               .arg(FolderText() + u'/' + DecodeFileName(name), fileName, SystemReason(errno)));
      if (fd < 0) continue;
      if (::fstat(fd, &opened) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
          MayWrite(opened, file)) {
        try {
          const QString note = Finish(folder, name, fd, fileFd, fileName, putBack);
          if (!note.isEmpty()) notes << note;
        } catch (...) {
          ::close(fd);
          throw;
        }
      }
      ::close(fd);
    }
  } catch (...) {
    ::close(folder);
    throw;
  }
  ::close(folder);
  return notes;
}
