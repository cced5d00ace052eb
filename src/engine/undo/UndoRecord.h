#pragma once

#include "FileIdentity.h"
#include "FileReader.h"

#include <QByteArray>
#include <QList>

// One durable step of an operation, as the journal keeps it: enough to give a file the exact
// bytes it had before the step, or its old name back.
//
// The old content is a list of pieces, each either a range of the content the step wrote (kept
// by the file itself, so only its place is stored) or bytes of the old content that the step
// overwrote or dropped (kept in the record). The hash of the whole old content checks what a
// restore builds from them.

// A piece of the old content: `Length` bytes from `From` in the new content (Kept) or, Literal,
// from `From` in the old content while the record is made and in its literal bytes once stored.
struct TUndoPiece {
  bool Literal = false;
  qint64 From = 0;
  qint64 Length = 0;
  friend bool operator==(const TUndoPiece&, const TUndoPiece&) = default;
};

enum class TUndoKind : quint32 { Content = 1, Rename = 2 };

// How a record hashes whole contents (the old one; the new one in its mark). The journal hashes
// every file it records twice, whole: XXH3-128 (16 bytes in the 32-byte field, the rest zero)
// takes a fraction of SHA-256's time on a file of tens of megabytes. Records written before keep
// SHA-256 and are read and undone with it.
enum class TContentHash : quint8 { Sha256 = 1, Xxh3 = 2 };
// Xxh3; tests set Sha256 to write records as earlier builds did.
TContentHash NewContentHash();
void SetNewContentHash(TContentHash kind);

struct TUndoRecord {
  TUndoKind Kind = TUndoKind::Content;
  QByteArray Path;     // the file's resolved name when the step ran (Rename: the old name)
  QByteArray NewPath;  // Rename: the new name
  TFileIdentity Before;
  qint64 OldSize = 0;
  TContentHash Hash = NewContentHash();
  QByteArray OldHash;  // of the whole old content
  QList<TUndoPiece> Pieces;
  qint64 LiteralAt = 0;  // where the literal bytes start in the record's file
};

// The pieces for the three kinds of durable step: an in-place write, a cut, a rewrite.
QList<TUndoPiece> PiecesOfWrite(qint64 oldSize, qint64 pos, qint64 length);
QList<TUndoPiece> PiecesOfCut(qint64 oldSize, qint64 size);
// Compares the two contents: what they share at their start, and what they share at the new
// content's own offset or shifted by the size change (the audio behind a tag that grew or
// shrank, also where its pages were renumbered), is kept by place; the rest is literal.
QList<TUndoPiece> PiecesOfRewrite(TFileSource& old, TFileSource& next);

QByteArray HashOf(TFileSource& source, TContentHash kind);
// The hash of the content as it is and, into `spliced`, the hash of the content an in-place step
// would leave: [0, pos) of source, then data, then from resume on (for XXH3 from the old pieces'
// digests where the step leaves a piece as it was).
QByteArray HashesOfSplice(TFileSource& source, qint64 pos, const QByteArray& data, qint64 resume, TContentHash kind,
                          QByteArray& spliced);

// Writes the record (its literal bytes read from `old`) to `fd`, at its position or, when `at` is
// not negative, from `at` on; raises an errno. It takes RecordLength(record) bytes.
void WriteRecord(int fd, const TUndoRecord& record, TFileSource* old, qint64 at = -1);
qint64 RecordLength(const TUndoRecord& record);
// Reads and checks the record in [from, from + size) of the file (size -1: to its end): its own
// checksum, and every size and range against the region. False when it is damaged or cut short.
bool ReadRecord(TFileSource& file, TUndoRecord& record, qint64 from = 0, qint64 size = -1);

// What a step left: the file's identity after it, written once the step is durable.
QByteArray EncodeIdentity(const TFileIdentity& identity);
bool DecodeIdentity(const QByteArray& bytes, TFileIdentity& identity);
// Device, inode, size and modification time: what says another program changed the file.
bool SameVersion(const TFileIdentity& a, const TFileIdentity& b);
