#pragma once

#include "FileReader.h"
#include "UndoJournal.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <functional>

// The journal's folder on disk. Each entry is a folder named by its number (ten digits), locked
// (flock) while a process works on it, holding one record per step ("sNNNN.rec") and its mark
// ("sNNNN.done") or, in a batch, the records in one file and the marks in one per group (below),
// and "complete" (its time, description and files) once the operation ended.
// Every file is written whole under a temporary name, synced, renamed into place and the folder
// synced, so a kill leaves it either absent or complete.
namespace UndoStore {
// The journal folder, made when `create`; -1 (errno) when it cannot be opened.
int OpenJournal(bool create);
// Makes the next entry's folder, locked (`lock`); its descriptor, -1 (errno) on failure.
int MakeEntry(int journal, QByteArray& name, int& lock);
// Writes a file of the entry durably: `fill` writes to the descriptor it is given (raises an errno).
// Without `sync` the file is complete under its name but not flushed: a group commit flushes the
// records of all its files at once (a record cut short by a crash fails its checksum).
void WriteDurably(int folder, const QByteArray& name, const std::function<void(int fd)>& fill, bool sync = true);
void WriteDurably(int folder, const QByteArray& name, const QByteArray& content, bool sync = true);
// A step's files: "s0001.rec" and "s0001.done", the number with at least four digits (a batch of
// more than 9,999 files has wider names; journals of earlier versions have four).
QByteArray StepName(int number, const char* suffix);
// The step's number of a record's name ("s0001.rec"), -1 for any other name.
int StepNumber(const QByteArray& name);
// A batch's done marks: one file per group ("marks-N"), each mark the step's number and what its
// "sNNNN.done" would hold.
inline const QByteArray kMarksPrefix = QByteArrayLiteral("marks-");
QByteArray EncodeMark(int step, const QByteArray& done);
// The marks of all the entry's groups, by step number.
QHash<int, QByteArray> ReadMarks(int folder);
// A batch's records, whose steps wait for their group's commit, share one file of the entry
// ("records"), each behind a frame of its step's number and its length. A frame is written
// when its place is taken, so it is on the disk before any later record is; a record whose
// writing failed has its frame's number set to 0. Not flushed by itself: the group's commit
// flushes it before any of the group's files is touched.
inline const QByteArray kRecordsName = QByteArrayLiteral("records");
constexpr qint64 kFrameBytes = 24;
QByteArray EncodeFrame(int step, qint64 length);
struct TFrame {
  int Step = 0;  // 0: a record that was not written whole
  qint64 At = 0;  // where the record starts
  qint64 Length = 0;
};
// The frames of a records file in order, up to the first that is not one: frames are written in
// the file's order, and one cut short by a crash came after the last flush, its step never ran.
QList<TFrame> ReadFrames(TFileSource& file);
// Notes a finished entry's size in it, so that a trim need not count its files; returns the size.
qint64 RecordSize(int entry);
// Reads a small file of the entry (at most `limit` bytes); empty when it is absent.
QByteArray ReadSmall(int folder, const QByteArray& name, qint64 limit);
// Locks the entry for as long as the descriptor returned is open; -1 when another process holds it.
int LockEntry(int entry);
// The numbered entries, oldest first.
QList<QByteArray> Entries(int journal);
// Takes an entry out of the journal at once, then removes its files.
void RemoveEntry(int journal, const QByteArray& name);
// The entries a trim left, oldest first, with their sizes: `keep` among them, those in use not.
struct TKept {
  QList<QByteArray> Names;
  QList<qint64> Sizes;
  qint64 Total = 0;
};
// Drops the oldest entries (not `keep`, not one in use) beyond the limits, `keep` counted as an
// entry of `keepSize` bytes (by its files when negative).
TKept Trim(int journal, const QByteArray& keep, qint64 keepSize, const TUndoLimits& limits);
// Drops more of what a trim kept, oldest first, while it is beyond the limits now that `keep` has
// `keepSize` bytes: an operation trims while it runs and only this once it knows its own size.
void TrimKept(int journal, const QByteArray& keep, TKept kept, qint64 keepSize, const TUndoLimits& limits);
}  // namespace UndoStore
