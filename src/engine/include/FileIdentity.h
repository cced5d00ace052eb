#pragma once

#include <QtGlobal>
#include <ctime>

// Which file, and as it was: a save compares the file it holds with what its name shows before
// every durable step, and a caller hands in the identity of what it read, so that tags read from
// one file are never written into another, nor over another program's newer change.
struct TFileIdentity {
  quint64 Device = 0;
  quint64 Inode = 0;
  qint64 Size = -1;  // -1: not known
  qint64 ModifiedNs = 0;
  qint64 ChangedNs = 0;  // st_ctime: a writer that puts the modification time back still changes it
  bool Known() const { return Size >= 0; }
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

// The identity of an open file; an unknown one when it cannot be read.
TFileIdentity IdentityOf(int fd);

// A file time as the identity keeps it.
inline qint64 Nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }
