/*
 * Describes what a change will overwrite so it can be undone, and hashes file content. A record
 * lists the old content as pieces in order: a kept piece's From is where those bytes sit in the
 * new content, a literal piece's bytes are copied into the record. PiecesOfWrite, PiecesOfCut and
 * PiecesOfRewrite build the list; WriteRecord lays out a head, the literal bytes read from the old
 * source and a checksum made with the record's own hash kind, and ReadRecord verifies that
 * checksum before parsing with bounds checks. HashesOfSplice hashes both the old content and the
 * content a splice will leave, reusing XXH3 piece digests where it can.
 */
#include "UndoRecord.h"

#include "EngineError.h"
#include "Sha256.h"

#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace {
constexpr char kMagic[8] = {'T', 'W', 'U', 'N', 'D', 'O', '0', '1'};  // SHA-256 content hashes
// The magic also selects the hash kind of the record's checksum, not only of its content hashes.
constexpr char kMagicXxh3[8] = {'T', 'W', 'U', 'N', 'D', 'O', '0', '2'};
constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kBlock = 64;  // the grain of a rewrite's comparison: an Ogg page header is 27 bytes
// The stored width of every hash: a SHA-256 digest, or a 16-byte XXH3-128 digest padded with
// zeros.
constexpr qint64 kHash = 32;
// One flag byte, then the 8-byte offset and 8-byte length.
constexpr qint64 kPieceBytes = 17;
constexpr qint64 kMaxPath = 1 << 16;
constexpr qsizetype kMaxPieces = 1 << 20;  // beyond that the changed region is kept whole

// Merges a piece into the last one when it has the same kind and continues it: literal (10,5) then
// literal (15,3) becomes (10,8). A kept piece continues only in the new content's offsets. An
// empty or negative length adds nothing.
void Append(QList<TUndoPiece>& pieces, bool literal, qint64 from, qint64 length) {
  if (length <= 0) return;
  if (!pieces.isEmpty()) {
    TUndoPiece& last = pieces.last();
    if (last.Literal == literal && last.From + last.Length == from) {
      last.Length += length;
      return;
    }
  }
  pieces.append({literal, from, length});
}

// From the file as it is now, never from what its analysis read: a record made of both could
// match neither content if another program wrote meanwhile.
qint64 Read(TFileSource& source, qint64 pos, QByteArray& into, qint64 count) {
  if (const QByteArrayView held = source.Held(pos, count); held.data()) {  // a small file: no copy
    into = QByteArray::fromRawData(held.data(), held.size());
    return held.size();
  }
  // A negative count reads nothing and leaves `into` empty.
  into.resize(std::max<qint64>(count, 0));
  const qint64 got = count > 0 ? source.ReadInto(pos, into.data(), count) : 0;
  if (got < 0) throw TEngineError(QStringLiteral("Cannot read \"%1\": %2").arg(source.FileName(), SystemReason(errno)));
  into.resize(got);
  return got;
}

// Returns the first offset where the two differ, or where either stops giving bytes, at most
// `limit`.
qint64 CommonPrefix(TFileSource& a, TFileSource& b, qint64 limit) {
  QByteArray x, y;
  for (qint64 pos = 0; pos < limit;) {
    const qint64 n = std::min(Read(a, pos, x, std::min(kChunk, limit - pos)), Read(b, pos, y, std::min(kChunk, limit - pos)));
    if (n <= 0) return pos;
    const auto mismatch = std::mismatch(x.cbegin(), x.cbegin() + n, y.cbegin());
    if (mismatch.first != x.cbegin() + n) return pos + (mismatch.first - x.cbegin());
    pos += n;
  }
  return limit;
}

// Compares equal-sized chunks backwards from both ends; a short read ends the match there.
qint64 CommonSuffix(TFileSource& a, TFileSource& b, qint64 limit) {
  QByteArray x, y;
  for (qint64 done = 0; done < limit;) {
    const qint64 n = std::min(kChunk, limit - done);
    if (Read(a, a.Size() - done - n, x, n) != n || Read(b, b.Size() - done - n, y, n) != n) return done;
    if (std::memcmp(x.constData(), y.constData(), size_t(n)) != 0) {
      // Through the data pointers: indexing a QByteArray checks whether to detach on every byte.
      const char *p = x.constData() + n, *q = y.constData() + n;
      while (p[-1] == q[-1]) --p, --q;
      return done + (x.constData() + n - p);
    }
    done += n;
  }
  return limit;
}

// Old [from, to) block by block: a block found in the new content at one of the shifts is kept.
void CompareMiddle(TFileSource& old, TFileSource& next, qint64 from, qint64 to, QList<TUndoPiece>& pieces) {
  // The size difference is tried first, for bytes moved by a growing or shrinking tag, then no
  // shift. Old 1000 bytes and new 1100: an old block at 500 is looked for at 600, then at 500.
  const qint64 shift = next.Size() - old.Size();
  const QList<qint64> shifts = shift == 0 ? QList<qint64>{0} : QList<qint64>{shift, 0};
  QByteArray mine, theirs[2];
  for (qint64 pos = from; pos < to;) {
    const qint64 n = Read(old, pos, mine, std::min(kChunk, to - pos));
    if (n <= 0) throw TEngineError(QStringLiteral("Cannot read \"%1\"").arg(old.FileName()));
    qint64 got[2] = {0, 0};
    for (qsizetype s = 0; s < shifts.size(); ++s)
      got[s] = pos + shifts[s] < 0 ? 0 : Read(next, pos + shifts[s], theirs[s], n);
    for (qint64 at = 0; at < n; at += kBlock) {
      const qint64 length = std::min(kBlock, n - at);
      bool kept = false;
      for (qsizetype s = 0; s < shifts.size() && !kept; ++s) {
        // A block reaching past what was read from the new content is never kept.
        kept = at + length <= got[s] && std::memcmp(mine.constData() + at, theirs[s].constData() + at, size_t(length)) == 0;
        if (kept) Append(pieces, false, pos + at + shifts[s], length);
      }
      if (!kept) Append(pieces, true, pos + at, length);
    }
    pos += n;
  }
}

void PutU32(QByteArray& out, quint32 v) {
  const quint32 little = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&little), 4);
}
void PutU64(QByteArray& out, quint64 v) {
  const quint64 little = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&little), 8);
}
void PutBytes(QByteArray& out, const QByteArray& bytes) {
  PutU32(out, quint32(bytes.size()));
  out += bytes;
}
// Reads the first 8 bytes; callers pass at least that many.
quint64 U64(const QByteArray& bytes) { return qFromLittleEndian<quint64>(bytes.constData()); }

// Appends at the descriptor's position, or writes at `at` (advanced) when it is not negative.
void WriteAll(int fd, const QByteArray& data, qint64& at) {
  for (qint64 done = 0; done < data.size();) {
    const char* from = data.constData() + done;
    const size_t count = size_t(data.size() - done);
    // A zero-byte write is reported as EIO, since it would otherwise loop forever; errors are
    // thrown as an int errno.
    const ssize_t put = at < 0 ? ::write(fd, from, count) : ::pwrite(fd, from, count, off_t(at + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw put < 0 ? errno : EIO;
    done += put;
  }
  if (at >= 0) at += data.size();
}
}  // namespace

// Old 100 bytes, 20 written at 40: kept 0..40, literal 40..60, kept from 60 for 40. Written at 90:
// literal 90..100 only, with no tail.
QList<TUndoPiece> PiecesOfWrite(qint64 oldSize, qint64 pos, qint64 length) {
  QList<TUndoPiece> pieces;
  Append(pieces, false, 0, pos);
  Append(pieces, true, pos, std::min(length, oldSize - pos));  // a tag at the end may grow past the old end
  if (pos + length < oldSize) Append(pieces, false, pos + length, oldSize - pos - length);
  return pieces;
}

// `size` is the content's new length; every old byte beyond it is literal. A cut at or past the
// old end leaves one kept piece.
QList<TUndoPiece> PiecesOfCut(qint64 oldSize, qint64 size) {
  QList<TUndoPiece> pieces;
  Append(pieces, false, 0, std::min(size, oldSize));
  Append(pieces, true, size, oldSize - size);
  return pieces;
}

QList<TUndoPiece> PiecesOfRewrite(TFileSource& old, TFileSource& next) {
  const qint64 common = std::min(old.Size(), next.Size());
  const qint64 prefix = CommonPrefix(old, next, common);
  // The suffix is limited to what the prefix left, so in the shorter content the two never
  // overlap.
  const qint64 suffix = CommonSuffix(old, next, common - prefix);
  QList<TUndoPiece> pieces;
  Append(pieces, false, 0, prefix);
  CompareMiddle(old, next, prefix, old.Size() - suffix, pieces);
  // Too many pieces would make the head huge; the whole middle then becomes one literal piece, at
  // the cost of record size.
  if (pieces.size() > kMaxPieces) {
    pieces.clear();
    Append(pieces, false, 0, prefix);
    Append(pieces, true, prefix, old.Size() - suffix - prefix);
  }
  // The suffix's kept bytes sit at the end of the new content, so From is counted from its size.
  Append(pieces, false, next.Size() - suffix, suffix);
  return pieces;
}

namespace {
// Atomic because saves hash on several threads while the setting can change.
std::atomic<TContentHash> gNewContentHash{TContentHash::Xxh3};
}  // namespace

TContentHash NewContentHash() { return gNewContentHash; }
void SetNewContentHash(TContentHash kind) { gNewContentHash = kind; }

namespace {
constexpr qint64 kPiece = kChunk;  // the XXH3 content hash's pieces; reads line up with them

// The canonical form is the digest's fixed byte order, 16 bytes.
QByteArray Digest(XXH128_hash_t hash) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, hash);
  return QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
}

// SHA-256 of the content; or XXH3-128 of the XXH3-128 digests of its 1 MiB pieces, the last one
// shorter (none for no content): a change in place leaves the other pieces' digests as they
// were, so the content a step will leave is hashed from the pieces it touches.
class TContentHasher {
public:
  // SHA-256 uses no XXH3 state; failing to get either state frees both and throws bad_alloc.
  explicit TContentHasher(TContentHash kind) {
    if (kind == TContentHash::Sha256) {
      FSha.emplace();
      return;
    }
    FPiece = XXH3_createState();
    FTop = XXH3_createState();
    if (!FPiece || !FTop) {
      XXH3_freeState(FPiece);  // a null state is allowed
      XXH3_freeState(FTop);
      throw std::bad_alloc();
    }
    XXH3_128bits_reset(FPiece);
    XXH3_128bits_reset(FTop);
  }
  ~TContentHasher() {
    if (FPiece) XXH3_freeState(FPiece);
    if (FTop) XXH3_freeState(FTop);
  }
  TContentHasher(const TContentHasher&) = delete;
  TContentHasher& operator=(const TContentHasher&) = delete;

  // Each piece's digest is appended to `pieces` as it is made.
  void KeepPieces(std::vector<QByteArray>* pieces) { FPieces = pieces; }
  // Splits data at piece boundaries: with 10 bytes left in the current piece, 30 bytes close it
  // after 10 and start the next with 20.
  void AddData(QByteArrayView data) {
    if (FSha) return FSha->AddData(data);
    while (!data.isEmpty()) {
      const qsizetype take = qsizetype(std::min<qint64>(data.size(), kPiece - FFill));
      XXH3_128bits_update(FPiece, data.data(), size_t(take));
      FFill += take;
      data = data.sliced(take);
      if (FFill == kPiece) ClosePiece();
    }
  }
  // A whole piece by its digest, at a piece's start.
  void AddPiece(const QByteArray& digest) {
    // Only valid between pieces; mixing with a partly filled piece would hash a different tree.
    Q_ASSERT(FFill == 0);
    XXH3_128bits_update(FTop, digest.constData(), size_t(digest.size()));
  }
  QByteArray Result() {
    if (FSha) return FSha->Result();
    // The final shorter piece is closed here; no content at all gives the top digest of nothing.
    if (FFill > 0) ClosePiece();
    return Digest(XXH3_128bits_digest(FTop)).leftJustified(kHash, '\0');
  }

private:
  void ClosePiece() {
    const QByteArray digest = Digest(XXH3_128bits_digest(FPiece));
    if (FPieces) FPieces->push_back(digest);
    AddPiece(digest);
    XXH3_128bits_reset(FPiece);
    FFill = 0;
  }

  std::optional<TSha256> FSha;
  XXH3_state_t* FPiece = nullptr;
  XXH3_state_t* FTop = nullptr;
  qint64 FFill = 0;
  std::vector<QByteArray>* FPieces = nullptr;
};

// A zero or failed read throws rather than hashing less than the range.
void AddRange(TContentHasher& hash, TFileSource& source, qint64 from, qint64 to) {
  QByteArray chunk;
  for (qint64 pos = from; pos < to;) {
    const qint64 got = Read(source, pos, chunk, std::min(kChunk, to - pos));
    if (got <= 0) throw TEngineError(QStringLiteral("Cannot read \"%1\"").arg(source.FileName()));
    hash.AddData(chunk);
    pos += got;
  }
}
}  // namespace

QByteArray HashOf(TFileSource& source, TContentHash kind) {
  TContentHasher hash(kind);
  AddRange(hash, source, 0, source.Size());
  return hash.Result();
}

// Returns the old content's hash and sets `spliced` to the hash of the old content with [pos,
// resume) replaced by `data`; both bounds are clamped into the content.
QByteArray HashesOfSplice(TFileSource& source, qint64 pos, const QByteArray& data, qint64 resume, TContentHash kind,
                          QByteArray& spliced) {
  const qint64 size = source.Size();
  pos = std::clamp<qint64>(pos, 0, size);
  resume = std::clamp<qint64>(resume, pos, size);
  std::vector<QByteArray> pieces;  // none for SHA-256, whose new content is hashed whole
  TContentHasher before(kind);
  before.KeepPieces(&pieces);
  AddRange(before, source, 0, size);
  const QByteArray old = before.Result();
  // The new content, piece by piece: one wholly before the splice, or behind it when nothing
  // moved, is the old piece; the others are read again.
  const qint64 shift = data.size() - (resume - pos), newSize = size + shift, dataEnd = pos + data.size();
  TContentHasher after(kind);
  for (qint64 a = 0; a < newSize; a += kPiece) {
    const qint64 b = std::min(a + kPiece, newSize);
    const size_t index = size_t(a / kPiece);
    // The old piece's digest is reusable only if it was a full piece in the old content; the old
    // last piece is shorter and its digest differs.
    const bool wholeBefore = b <= pos && b - a == std::min(kPiece, size - a);
    // With nothing moved, bytes after the data are the same bytes at the same offsets. Size 3 MiB,
    // 10 bytes replaced at 1.5 MiB: pieces 0 and 2 are reused, piece 1 is re-read.
    const bool untouchedBehind = shift == 0 && a >= dataEnd;
    // The index check also covers SHA-256, which keeps no pieces, so every piece is re-read.
    if ((wholeBefore || untouchedBehind) && index < pieces.size()) {
      after.AddPiece(pieces[index]);
      continue;
    }
    if (a < pos) AddRange(after, source, a, std::min(b, pos));
    if (a < dataEnd && b > pos) {
      const qint64 from = std::max(a, pos);
      after.AddData(QByteArrayView(data).sliced(from - pos, std::min(b, dataEnd) - from));
    }
    // Bytes behind the data come from the old content at the new offset minus the shift.
    if (b > dataEnd) AddRange(after, source, std::max(a, dataEnd) - shift, b - shift);
  }
  spliced = after.Result();
  return old;
}

namespace {
// What comes before the literal bytes, and how many of those follow.
QByteArray RecordHead(const TUndoRecord& record, qint64& literal) {
  // Kind, both paths with 32-bit lengths, the 40-byte identity, old size, the hash fitted to 32
  // bytes, then each piece; a literal piece stores its offset within the record's literal bytes,
  // not in the old content.
  QByteArray head(record.Hash == TContentHash::Sha256 ? kMagic : kMagicXxh3, sizeof kMagic);
  PutU32(head, quint32(record.Kind));
  PutBytes(head, record.Path);
  PutBytes(head, record.NewPath);
  head += EncodeIdentity(record.Before);
  PutU64(head, quint64(record.OldSize));
  head += record.OldHash.leftJustified(kHash, '\0', true);
  PutU64(head, quint64(record.Pieces.size()));
  literal = 0;
  for (const TUndoPiece& piece : record.Pieces) {
    head += char(piece.Literal ? 1 : 0);
    PutU64(head, quint64(piece.Literal ? literal : piece.From));
    PutU64(head, quint64(piece.Length));
    if (piece.Literal) literal += piece.Length;
  }
  PutU64(head, quint64(literal));
  return head;
}
}  // namespace

// The total size before writing, so a place can be reserved for the record; it builds the head to
// measure it.
qint64 RecordLength(const TUndoRecord& record) {
  qint64 literal = 0;
  return RecordHead(record, literal).size() + literal + kHash;
}

// With a negative `at` the record is appended at the descriptor's position. Literal bytes are read
// again from `old` at their old offsets; without `old`, any literal piece throws EIO.
void WriteRecord(int fd, const TUndoRecord& record, TFileSource* old, qint64 at) {
  qint64 literal = 0;
  const QByteArray head = RecordHead(record, literal);
  TContentHasher check(record.Hash);  // the record's own checksum is made as its content hashes
  check.AddData(head);
  WriteAll(fd, head, at);
  QByteArray chunk;
  for (const TUndoPiece& piece : record.Pieces) {
    for (qint64 done = 0; piece.Literal && done < piece.Length;) {
      const qint64 got = old ? Read(*old, piece.From + done, chunk, std::min(kChunk, piece.Length - done)) : 0;
      if (got <= 0) throw EIO;
      check.AddData(chunk);
      WriteAll(fd, chunk, at);
      done += got;
    }
  }
  WriteAll(fd, check.Result(), at);
}

bool ReadRecord(TFileSource& file, TUndoRecord& record, qint64 from, qint64 size) {
  // A negative size takes the rest of the file from `from`.
  if (size < 0) size = file.Size() - from;
  if (from < 0 || size < qint64(sizeof kMagic) + kHash || size > file.Size() - from) return false;
  const qint64 end = from + size - kHash;
  const QByteArray magic = file.ReadAt(from, sizeof kMagic);
  if (magic == QByteArray(kMagic, sizeof kMagic))
    record.Hash = TContentHash::Sha256;
  else if (magic == QByteArray(kMagicXxh3, sizeof kMagicXxh3))
    record.Hash = TContentHash::Xxh3;
  else
    return false;
  TContentHasher check(record.Hash);
  QByteArray chunk;
  for (qint64 pos = from; pos < end;) {
    const qint64 got = Read(file, pos, chunk, std::min(kChunk, end - pos));
    if (got <= 0) return false;
    check.AddData(chunk);
    pos += got;
  }
  // The checksum is checked before any field is trusted.
  if (file.ReadAt(end, kHash) != check.Result()) return false;
  try {
    TFileReader in(file, from, end, QStringLiteral("undo record"));
    in.Skip(sizeof kMagic, "magic");
    const quint32 kind = in.ReadU32LE("kind");
    if (kind != quint32(TUndoKind::Content) && kind != quint32(TUndoKind::Rename)) return false;
    record.Kind = TUndoKind(kind);
    for (QByteArray* path : {&record.Path, &record.NewPath}) {
      const quint32 length = in.ReadU32LE("name length");
      if (length > kMaxPath) return false;
      *path = in.Read(length, "name");
    }
    // Five 8-byte fields, as EncodeIdentity writes them.
    if (!DecodeIdentity(in.Read(5 * 8, "identity"), record.Before)) return false;
    record.OldSize = qint64(U64(in.Read(8, "size")));
    record.OldHash = in.Read(kHash, "hash");
    const quint64 count = U64(in.Read(8, "piece count"));
    // Each piece takes 17 bytes, so a count larger than the remaining bytes allow is rejected
    // before any allocation.
    if (record.OldSize < 0 || count > quint64(in.Remaining() / kPieceBytes)) return false;
    record.Pieces.clear();
    qint64 total = 0;
    for (quint64 k = 0; k < count; ++k) {
      const QByteArray bytes = in.Read(kPieceBytes, "piece");
      const TUndoPiece piece{bytes[0] != 0, qint64(U64(bytes.mid(1))), qint64(U64(bytes.mid(9)))};
      // Checked against what is left of the old size, so the running total cannot overflow.
      if (piece.From < 0 || piece.Length <= 0 || piece.Length > record.OldSize - total) return false;
      total += piece.Length;
      record.Pieces.append(piece);
    }
    const qint64 literal = qint64(U64(in.Read(8, "literal size")));
    // The pieces must cover the old content exactly, and the literal bytes must fill the rest of
    // the record.
    if (total != record.OldSize || literal != in.Remaining()) return false;
    record.LiteralAt = in.Pos();
    for (const TUndoPiece& piece : record.Pieces)
      if (piece.Literal && piece.From > literal - piece.Length) return false;
    return true;
  } catch (const TEngineError&) {
    return false;
  }
}

// Five little-endian 64-bit values, 40 bytes.
QByteArray EncodeIdentity(const TFileIdentity& identity) {
  QByteArray out;
  for (quint64 v : {identity.Device, identity.Inode, quint64(identity.Size), quint64(identity.ModifiedNs),
                    quint64(identity.ChangedNs)})
    PutU64(out, v);
  return out;
}

bool DecodeIdentity(const QByteArray& bytes, TFileIdentity& identity) {
  if (bytes.size() != 5 * 8) return false;
  identity = {U64(bytes), U64(bytes.mid(8)), qint64(U64(bytes.mid(16))), qint64(U64(bytes.mid(24))),
              qint64(U64(bytes.mid(32)))};
  // A size below -1 is rejected.
  return identity.Size >= -1;
}

// The change time is left out of the comparison.
bool SameVersion(const TFileIdentity& a, const TFileIdentity& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
}
