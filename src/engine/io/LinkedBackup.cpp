#include "LinkedBackup.h"

#include "EngineError.h"
#include "NativeFile.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The record: a header, the hash of each block of the new content, the old content.
constexpr char kMagic[8] = {'T', 'W', 'R', 'E', 'C', 'v', '0', '1'};
constexpr qint64 kBlock = 4096;  // a write cut short stops at a page: the new content ends on a block
constexpr qint64 kChunk = 1 << 20;  // a multiple of kBlock
constexpr qint64 kHash = 32;
constexpr qint64 kHeader = 8 + 8 + 8 + 8 + 8 + kHash + kHash;

QString gFolder;

struct THeader {
  quint64 Device = 0, Inode = 0;
  qint64 OldSize = 0, NewSize = 0;
  QByteArray OldHash, NewHash;

  qint64 Blocks() const { return (NewSize + kBlock - 1) / kBlock; }
  qint64 HashesAt() const { return kHeader; }
  qint64 OldAt() const { return kHeader + Blocks() * kHash; }
};

QByteArray Encode(const THeader& h) {
  QByteArray out(kMagic, sizeof kMagic);
  for (quint64 v : {h.Device, h.Inode, quint64(h.OldSize), quint64(h.NewSize)}) {
    const quint64 little = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&little), 8);
  }
  return out + h.OldHash + h.NewHash;
}

// A complete record of a plausible size, or false: one a kill cut short while it was written.
bool Decode(const QByteArray& bytes, qint64 recordSize, THeader& h) {
  if (bytes.size() != kHeader || !bytes.startsWith(QByteArray(kMagic, sizeof kMagic))) return false;
  quint64 v[4];
  for (int k = 0; k < 4; ++k) v[k] = qFromLittleEndian<quint64>(bytes.constData() + 8 + 8 * k);
  h = {v[0], v[1], qint64(v[2]), qint64(v[3]), bytes.mid(40, kHash), bytes.mid(40 + kHash, kHash)};
  if (h.OldSize < 0 || h.NewSize < 0 || h.OldSize > recordSize || h.NewSize / kBlock * kHash > recordSize) return false;
  return h.OldAt() + h.OldSize == recordSize;
}

QByteArray Sha(const char* data, qint64 size) {
  return QCryptographicHash::hash(QByteArrayView(data, size), QCryptographicHash::Sha256);
}

// Whole or -1: a short read is an error here.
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
int OpenFolder(bool create) {
  const QByteArray path = EncodeFileName(RecoveryFolder());
  if (create && ::mkdir(path.constData(), 0700) == 0) ::chmod(path.constData(), 01777);
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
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

QString FolderText() { return DisplayFileName(RecoveryFolder()); }

// Removes a record; one of another user that the sticky folder keeps is emptied instead, which
// leaves it inert.
void Remove(int folder, const QByteArray& name, int fd) {
  if (::unlinkat(folder, name.constData(), 0) != 0) [[maybe_unused]] int ignored = ::ftruncate(fd, 0);
  ::fsync(folder);
}

// What the held file is, compared with a record of it.
enum class TState { New, Old, HalfWritten, Other };

class TClassifier {
public:
  TClassifier(int file, qint64 fileSize, int record, const THeader& h)
      : FFile(file), FSize(fileSize), FRecord(record), FH(h) {}

  TState Run() {
    QCryptographicHash whole(QCryptographicHash::Sha256);
    QByteArray mine(kChunk, Qt::Uninitialized), old(kChunk, Qt::Uninitialized), hashes;
    const bool oldSize = FSize == FH.OldSize;
    for (qint64 pos = 0; pos < FSize; pos += kChunk) {
      const qint64 n = std::min(kChunk, FSize - pos);
      if (ReadFull(FFile, pos, mine.data(), n) != n) throw errno;
      whole.addData(QByteArrayView(mine.constData(), n));
      if (oldSize && ReadFull(FRecord, FH.OldAt() + pos, old.data(), n) != n) throw EIO;
      const qint64 blocks = std::clamp<qint64>(FH.Blocks() - pos / kBlock, 0, kChunk / kBlock);
      hashes.resize(blocks * kHash);
      if (FNewActive && ReadFull(FRecord, FH.HashesAt() + pos / kBlock * kHash, hashes.data(), hashes.size()) != hashes.size())
        throw EIO;
      for (qint64 at = 0; at < n; at += kBlock) {
        const qint64 index = (pos + at) / kBlock;
        if (FNewActive) NewBlock(mine.constData() + at, pos + at, hashes.constData() + (index - pos / kBlock) * kHash, index);
        if (oldSize && std::memcmp(mine.constData() + at, old.constData() + at, size_t(std::min(kBlock, n - at))) != 0)
          FOldFrom = pos + at + kBlock;
      }
    }
    const QByteArray hash = whole.result();
    if (hash == FH.NewHash) return TState::New;
    if (hash == FH.OldHash) return TState::Old;
    return HalfWritten() ? TState::HalfWritten : TState::Other;
  }

private:
  // Extends the run of leading blocks that are the new content's.
  void NewBlock(const char* data, qint64 pos, const char* hash, qint64 index) {
    const qint64 end = std::min(pos + kBlock, FH.NewSize);
    if (index >= FH.Blocks() || end > FSize || Sha(data, end - pos) != QByteArrayView(hash, kHash)) {
      FNewActive = false;
      return;
    }
    FNewUpTo = end;
  }

  // The new content's first k bytes over the old content: k ends a block, or is the new size
  // (before the cut to it); the file is the old size long, or k bytes where they pass it.
  bool HalfWritten() const {
    const qint64 newSize = FH.NewSize, oldSize = FH.OldSize;
    if (FSize > oldSize) return FSize % kBlock == 0 && FSize < newSize && FNewUpTo >= FSize;
    if (FSize < oldSize) return false;
    const qint64 first = std::max<qint64>((FOldFrom + kBlock - 1) / kBlock * kBlock, kBlock);
    if (first <= std::min({FNewUpTo, newSize - 1, oldSize})) return true;
    return newSize < oldSize && FNewUpTo == newSize && SameOldFrom(newSize);
  }

  // Whether the file's bytes from `from` on are the old content's.
  bool SameOldFrom(qint64 from) const {
    if (FOldFrom <= from) return true;
    const qint64 blockEnd = std::min(FH.OldSize, (from / kBlock + 1) * kBlock);
    if (FOldFrom > (from / kBlock + 1) * kBlock) return false;
    QByteArray mine(blockEnd - from, Qt::Uninitialized), old(mine.size(), Qt::Uninitialized);
    return ReadFull(FFile, from, mine.data(), mine.size()) == mine.size() &&
           ReadFull(FRecord, FH.OldAt() + from, old.data(), old.size()) == old.size() && mine == old;
  }

  int FFile;
  qint64 FSize;
  int FRecord;
  const THeader& FH;
  bool FNewActive = true;
  qint64 FNewUpTo = 0;   // the file's first bytes that are the new content's, by whole blocks
  qint64 FOldFrom = 0;   // the file is the old content from here on, by whole blocks
};

bool OldContentIntact(int record, const THeader& h) {
  QCryptographicHash whole(QCryptographicHash::Sha256);
  QByteArray chunk(kChunk, Qt::Uninitialized);
  for (qint64 pos = 0; pos < h.OldSize; pos += kChunk) {
    const qint64 n = std::min(kChunk, h.OldSize - pos);
    if (ReadFull(record, h.OldAt() + pos, chunk.data(), n) != n) return false;
    whole.addData(QByteArrayView(chunk.constData(), n));
  }
  return whole.result() == h.OldHash;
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
  THeader h{quint64(file.st_dev), quint64(file.st_ino), FOldSize, FNewSize, {}, {}};
  // A header of zeros until the rest is written: a kill before it leaves a record known as cut short.
  QByteArray chunk(kChunk, Qt::Uninitialized), hashes;
  QCryptographicHash whole(QCryptographicHash::Sha256);
  try {
    WriteFull(FFd, 0, QByteArray(kHeader, '\0').constData(), kHeader);
    for (qint64 pos = 0; pos < FNewSize; pos += kChunk) {
      const qint64 n = std::min(kChunk, FNewSize - pos);
      if (next.ReadInto(pos, chunk.data(), n) != n) throw EIO;
      whole.addData(QByteArrayView(chunk.constData(), n));
      hashes.clear();
      for (qint64 at = 0; at < n; at += kBlock) hashes += Sha(chunk.constData() + at, std::min(kBlock, n - at));
      WriteFull(FFd, h.HashesAt() + pos / kBlock * kHash, hashes.constData(), hashes.size());
    }
    h.NewHash = whole.result();
    whole.reset();
    for (qint64 pos = 0; pos < FOldSize; pos += kChunk) {
      const qint64 n = std::min(kChunk, FOldSize - pos);
      if (old.ReadInto(pos, chunk.data(), n) != n) throw EIO;
      whole.addData(QByteArrayView(chunk.constData(), n));
      WriteFull(FFd, h.OldAt() + pos, chunk.constData(), n);
    }
    h.OldHash = whole.result();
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

QString TLinkedBackup::Path() const { return RecoveryFolder() + u'/' + DecodeFileName(FName); }

TFileSource& TLinkedBackup::Source() {
  if (!FSource) FSource = std::make_unique<TFileSource>(FFd, FFileName);
  return *FSource;
}

qint64 TLinkedBackup::From() const { return THeader{0, 0, FOldSize, FNewSize, {}, {}}.OldAt(); }

QStringList TLinkedBackup::Recover(int fileFd, const QString& fileName, const TPutBack& putBack) {
  const int folder = OpenFolder(false);
  if (folder < 0) return {};
  struct stat file {};
  ::fstat(fileFd, &file);
  const QByteArray prefix = Prefix(file);
  QList<QByteArray> names;
  if (DIR* list = ::fdopendir(::dup(folder))) {
    while (const dirent* entry = ::readdir(list))
      if (QByteArray(entry->d_name).startsWith(prefix)) names << QByteArray(entry->d_name);
    ::closedir(list);
  }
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
