#include "AudioFile.h"
#include "CloseQueue.h"
#include "EngineError.h"
#include "FileReader.h"
#include "HeldFile.h"
#include "LinkedBackup.h"
#include "SafeRewrite.h"
#include "SaveGroup.h"
#include "TestFiles.h"
#include "UndoJournal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(SafeRewrite, CommitReplacesTheFileInOneStep) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.bin"));
  WriteAll(path, "old content");
  {
    THeldFile file(path);
    TSafeRewrite out(file);
    out.Write("new ");
    out.CopyRange(file.Source(), 4, 7);
    out.Finish();
    EXPECT_EQ(ReadAll(path), QByteArray("old content"));  // untouched until the rename
    EXPECT_EQ(out.Source().ReadAt(0, 100), QByteArray("new content"));
    out.Commit();
    EXPECT_EQ(file.Source().ReadAt(0, 100), QByteArray("new content"));  // the held file is the new one
  }
  EXPECT_EQ(ReadAll(path), QByteArray("new content"));
  EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("a.bin")});
}

// Where the file system allows it, the copy has no name until just before its rename: a process
// killed while it writes the copy leaves nothing behind.
TEST(SafeRewrite, ACopyIsNamelessUntilItsCommit) {
  QTemporaryDir dir;
  const int probe = ::open(QFile::encodeName(dir.path()).constData(), O_TMPFILE | O_RDWR, 0600);
  if (probe < 0) GTEST_SKIP() << "no O_TMPFILE here";
  ::close(probe);
  const QString path = dir.filePath(QStringLiteral("a.bin"));
  WriteAll(path, "old");
  THeldFile file(path);
  TSafeRewrite out(file);
  out.Write("new");
  out.Finish();
  EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("a.bin")});
  out.Commit();
  EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("a.bin")});
  EXPECT_EQ(ReadAll(path), QByteArray("new"));
}

// A checked copy tells where its range begins in the copy and carries its bytes, across chunk edges.
TEST(SafeRewrite, ACheckedCopyGivesItsPlaceAndTheSourcesBytes) {
  QByteArray content;
  for (int i = 0; i < 700 * 1024; ++i) content += char(i * 7 + i / 251);
  for (const qint64 length : {qint64(0), qint64(1), qint64(256 * 1024 - 1), qint64(256 * 1024), qint64(512 * 1024 + 3),
                              qint64(content.size() - 5)}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    WriteAll(path, content);
    THeldFile file(path);
    TSafeRewrite out(file);
    out.Write("prefix");
    EXPECT_EQ(out.CopyRangeChecked(file.Source(), 5, length), 6);
    out.Write("end");
    out.Finish();
    EXPECT_EQ(out.Source().ReadAt(0, content.size() + 100), "prefix" + content.mid(5, length) + "end") << length;
  }
}

TEST(SafeRewrite, AnAbandonedRewriteLeavesTheOriginalAndNoTemporaryFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.bin"));
  WriteAll(path, "original");
  EXPECT_THROW(
      {
        THeldFile file(path);
        TSafeRewrite out(file);
        out.Write("partial");
        out.CopyRange(file.Source(), 0, 1000);  // past the end: the step fails
      },
      TEngineError);
  EXPECT_EQ(ReadAll(path), QByteArray("original"));
  EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("a.bin")});
}

TEST(SafeRewrite, UncreatableTemporaryFileIsAClearError) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("gone"));
  const QString path = folder + QStringLiteral("/a.flac");
  ASSERT_TRUE(QDir().mkpath(folder));
  WriteAll(path, "content");
  THeldFile file(path);
  ASSERT_TRUE(QFile::remove(path) && QDir().rmdir(folder));  // nothing can be created in it now
  try {
    TSafeRewrite out(file);
    FAIL() << "no error";
  } catch (const TEngineError& e) {
    EXPECT_TRUE(e.Message().startsWith(QLatin1String("Cannot create a temporary file in"))) << e.Message().toStdString();
  }
}

TEST(SafeRewrite, CompareRangesFindsADifference) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
  WriteAll(a, "xxabcdef");
  WriteAll(b, "abcdeF");
  TFileSource fa(a), fb(b);
  EXPECT_NO_THROW(CompareRanges(fa, 2, fb, 0, 5, QStringLiteral("the audio")));
  EXPECT_THROW(CompareRanges(fa, 2, fb, 0, 6, QStringLiteral("the audio")), TEngineError);
  EXPECT_THROW(CompareRanges(fa, 2, fb, 0, 7, QStringLiteral("the audio")), TEngineError);
}

TEST(SafeRewrite, InPlaceWriteRefusesToGrowTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.bin"));
  WriteAll(path, "0123456789");
  THeldFile file(path);
  file.WriteAt(2, "ab");
  EXPECT_EQ(ReadAll(path), QByteArray("01ab456789"));
  EXPECT_THROW(file.WriteAt(8, "abc"), TEngineError);
  EXPECT_EQ(ReadAll(path), QByteArray("01ab456789"));
}

namespace {
// A recovery folder of the test's own, and the record of an overwrite of `path` with `next`
// left as a kill leaves it.
struct TRecoveryFolder {
  QTemporaryDir dir;
  TRecoveryFolder() { SetRecoveryFolder(dir.filePath(QStringLiteral("recovery"))); }
  ~TRecoveryFolder() { SetRecoveryFolder(QString()); }
  QStringList Records() const { return FilesIn(dir.filePath(QStringLiteral("recovery"))); }
};

void KeepAsAKillWould(const QString& path, const QByteArray& next) {
  THeldFile file(path);
  QTemporaryDir dir;
  WriteAll(dir.filePath(QStringLiteral("next")), next);
  TFileSource nextSource(dir.filePath(QStringLiteral("next")));
  TLinkedBackup backup(file.Source().Descriptor(), path, file.Source(), nextSource);
  backup.Keep();
}

void WriteInPlace(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.write(bytes);
  file.resize(bytes.size());
}

QByteArray Pattern(int size, char seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int k = 0; k < size; ++k) bytes[k] = char(seed + k * 7 + k / 251);
  return bytes;
}

// The copy gets a second name, "other.flac", and a save of it is cut short after the first block
// of the new content was written; the second name.
QString CutShortLinkedSave(const TScopedCopy& copy) {
  const QByteArray old = ReadAll(copy.Path());
  const QString other = copy.Folder() + QStringLiteral("/other.flac");
  EXPECT_EQ(::link(QFile::encodeName(copy.Path()).constData(), QFile::encodeName(other).constData()), 0);
  const QByteArray next = Pattern(old.size() + 5000, 'n');
  KeepAsAKillWould(copy.Path(), next);
  WriteInPlace(copy.Path(), next.left(4096) + old.mid(4096));
  return other;
}
}  // namespace

// A save of a file with several names, cut short while it wrote the new content into the file:
// the next save through the other name puts the old content back first, then saves as usual.
TEST(SafeRewrite, AnInterruptedLinkedSaveIsUndoneByTheNextSave) {
  TRecoveryFolder recovery;
  TScopedCopy copy(QStringLiteral("stereo.flac"));
  const QString other = CutShortLinkedSave(copy);

  TAudioFile writer;
  writer.TrackTitle = QStringLiteral("After");
  ASSERT_TRUE(writer.SaveTag(other)) << writer.ErrorMsg.toStdString();
  EXPECT_EQ(writer.Notes, QStringList{QStringLiteral("A save of this file was cut short; its old content was put back first")});
  EXPECT_EQ(ReadQuietly(copy.Path())->TrackTitle, QLatin1String("After"));
  EXPECT_EQ(recovery.Records(), QStringList());
  EXPECT_EQ(TAudioFile::AudioPayloadMD5(other), TAudioFile::AudioPayloadMD5(FixturePath(QStringLiteral("stereo.flac"))));
}

// Every save looks into the recovery folder, which keeps its listing while the folder's time
// stays: a record put there after a listing is found all the same, when the folder's time moved
// (an hour after the listing) and when it did not (a change within the clock tick of a listing).
TEST(SafeRewrite, ARecordMadeAfterAnotherSaveListedTheFolderIsFound) {
  for (const bool sameTick : {false, true}) {
    TRecoveryFolder recovery;
    const QByteArray folder = QFile::encodeName(recovery.dir.filePath(QStringLiteral("recovery")));
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    struct timespec past[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    if (!sameTick) {
      ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), past, 0), 0);
    }
    struct stat listed {};
    ASSERT_EQ(::stat(folder.constData(), &listed), 0);
    TScopedCopy unrelated(QStringLiteral("stereo.ogg"));
    THeldFile{unrelated.Path()};  // lists the folder

    TScopedCopy copy(QStringLiteral("stereo.flac"));
    const QString other = CutShortLinkedSave(copy);
    if (sameTick) {
      const struct timespec then[2] = {listed.st_atim, listed.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), then, 0), 0);
    }

    TAudioFile writer;
    writer.TrackTitle = QStringLiteral("After");
    ASSERT_TRUE(writer.SaveTag(other)) << writer.ErrorMsg.toStdString();
    EXPECT_EQ(writer.Notes.size(), 1) << sameTick;
    EXPECT_EQ(recovery.Records(), QStringList()) << sameTick;
    EXPECT_EQ(TAudioFile::AudioPayloadMD5(other), TAudioFile::AudioPayloadMD5(FixturePath(QStringLiteral("stereo.flac"))));
  }
}

// What the held file is when a record of it is found: the half-written state (the new content's
// first blocks, the old content after them, or the whole new content before the cut to its
// size) gets the old content back; the old or the new content stays; anything else is another
// program's and stays, with a note. The record goes in every case.
TEST(SafeRewrite, OnlyTheHalfWrittenFileGetsItsOldContentBack) {
  const QByteArray old = Pattern(3 * 4096 + 100, 'o');
  struct TRow {
    const char* name;
    QByteArray next, now;
    bool putBack;
  } const rows[] = {
      {"one block of a longer new content", Pattern(20000, 'n'), Pattern(20000, 'n').left(4096) + old.mid(4096), true},
      {"two blocks of a shorter one", Pattern(9000, 's'), Pattern(9000, 's').left(8192) + old.mid(8192), true},
      {"all of a shorter one, before the cut", Pattern(9000, 's'), Pattern(9000, 's') + old.mid(9000), true},
      {"past the old end, on a block", Pattern(20000, 'n'), Pattern(20000, 'n').left(16384), true},
      {"the new content", Pattern(20000, 'n'), Pattern(20000, 'n'), false},
      {"the old content", Pattern(20000, 'n'), old, false},
      {"one byte changed behind the new part", Pattern(20000, 'n'),
       Pattern(20000, 'n').left(4096) + old.mid(4096, 5000) + 'X' + old.mid(9097), false},
      {"the new part not on a block", Pattern(20000, 'n'), Pattern(20000, 'n').left(4000) + old.mid(4000), false},
      {"shorter than the old content", Pattern(20000, 'n'), Pattern(20000, 'n').left(4096) + old.mid(4096, 4096), false},
      {"grown by another program", Pattern(20000, 'n'), Pattern(20000, 'n').left(4096) + old.mid(4096) + "more", false},
      {"put back in part over the new content", Pattern(20000, 'n'), old.left(8192) + Pattern(20000, 'n').mid(8192), true},
      {"put back in part, the old end inside a block", Pattern(20000, 'n'),
       old + Pattern(20000, 'n').mid(old.size(), 16384 - old.size()), true},
      {"the new end inside a block, the old after it", Pattern(9000, 's'),
       old.left(4096) + Pattern(9000, 's').mid(4096, 4904) + old.mid(9000), true},
      {"a block of neither", Pattern(20000, 'n'), old.left(4096) + QByteArray(4096, 'z') + old.mid(8192), false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TRecoveryFolder recovery;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin")), other = dir.filePath(QStringLiteral("b.bin"));
    WriteAll(path, old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    KeepAsAKillWould(path, row.next);
    ASSERT_EQ(recovery.Records().size(), 1);
    WriteInPlace(path, row.now);
    THeldFile held(other);
    EXPECT_EQ(ReadAll(path), row.putBack ? old : row.now);
    const bool another = !row.putBack && row.now != old && row.now != row.next;
    EXPECT_EQ(held.Notes().size(), row.putBack || another ? 1 : 0);
    EXPECT_EQ(recovery.Records(), QStringList());
  }
}

// An overwrite whose putting back failed or was cut short too leaves pieces of both contents:
// the next save restores that, unless another program wrote since.
TEST(SafeRewrite, WhatAFailedPutBackLeftIsRestoredUnlessAnotherProgramWroteSince) {
  const QByteArray old = Pattern(10000, 'o'), next = Pattern(20000, 'n');
  const QByteArray left = old.left(4096) + next.mid(4096, 4096) + old.mid(8192);
  for (const bool writtenSince : {false, true}) {
    SCOPED_TRACE(writtenSince);
    TRecoveryFolder recovery;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin")), other = dir.filePath(QStringLiteral("b.bin"));
    WriteAll(path, old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    {
      THeldFile file(path);
      WriteAll(dir.filePath(QStringLiteral("next")), next);
      TFileSource nextSource(dir.filePath(QStringLiteral("next")));
      TLinkedBackup backup(file.Source().Descriptor(), path, file.Source(), nextSource);
      ASSERT_EQ(::pwrite(file.Source().Descriptor(), left.constData(), size_t(left.size()), 0), left.size());
      backup.Keep();
    }
    if (writtenSince) WriteInPlace(path, left + "more");
    THeldFile held(other);
    EXPECT_EQ(ReadAll(path), writtenSince ? left + "more" : old);
    EXPECT_EQ(recovery.Records(), QStringList());
  }
}

// A record is the program's own, never read through a link, and one made for another file
// (another inode that took the name) leaves that file alone.
TEST(SafeRewrite, ARecordServesOnlyItsOwnInode) {
  TRecoveryFolder recovery;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.bin")), other = dir.filePath(QStringLiteral("b.bin"));
  const QByteArray old = Pattern(10000, 'o'), next = Pattern(10000, 'n');
  WriteAll(path, old);
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
  KeepAsAKillWould(path, next);
  const QByteArray torn = next.left(4096) + old.mid(4096);
  WriteInPlace(path, torn);
  // Another file takes the first name: it is not the record's.
  const QString newcomer = dir.filePath(QStringLiteral("new.bin"));
  WriteAll(newcomer, torn);
  ASSERT_TRUE(QFile::remove(path) && QFile::rename(newcomer, path));
  { THeldFile held(path); }
  EXPECT_EQ(ReadAll(path), torn);
  EXPECT_EQ(recovery.Records().size(), 1);
  // The record made a link to a copy of it: not followed.
  const QString record = recovery.dir.filePath(QStringLiteral("recovery/")) + recovery.Records().first();
  const QString moved = recovery.dir.filePath(QStringLiteral("moved"));
  ASSERT_TRUE(QFile::rename(record, moved));
  ASSERT_TRUE(QFile::link(moved, record));
  { THeldFile held(other); }
  EXPECT_EQ(ReadAll(other), torn);
  ASSERT_TRUE(QFile::remove(record) && QFile::rename(moved, record));
  { THeldFile held(other); }
  EXPECT_EQ(ReadAll(other), old);
}

// A temporary file a killed save left goes with the next save of that file; one a live rewrite
// holds, and other files, stay.
TEST(SafeRewrite, StaleTemporaryFilesOfTheFileAreRemoved) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.flac"));
  WriteAll(path, "content");
  WriteAll(dir.filePath(QStringLiteral(".a.flac.tagwright-Ab12Cd.flac")), "left by a kill");
  WriteAll(dir.filePath(QStringLiteral(".b.flac.tagwright-Ab12Cd.flac")), "another file's");
  WriteAll(dir.filePath(QStringLiteral("notes.txt")), "the user's");
  THeldFile file(path);
  TSafeRewrite live(file);
  live.Write("x");
  const QString liveName = dir.filePath(QString::fromUtf8(live.Name()));  // as just before its rename
  file.RemoveStaleCopies();
  for (const char* kept : {"a.flac", ".b.flac.tagwright-Ab12Cd.flac", "notes.txt"})
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QLatin1String(kept)))) << kept;
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral(".a.flac.tagwright-Ab12Cd.flac"))));
  EXPECT_TRUE(QFileInfo::exists(liveName));
}

// A batch lists each folder for stale copies once: the next batch of the same process lists it
// again and removes a copy a kill left in between.
TEST(SafeRewrite, EachBatchListsItsFoldersAfresh) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.flac"));
  WriteAll(path, "content");
  for (int batch = 1; batch <= 2; ++batch) {
    const QString stale = dir.filePath(QStringLiteral(".a.flac.tagwright-Ab12C%1.flac").arg(batch));
    WriteAll(stale, "left by a kill");
    TUndoOperation operation(QStringLiteral("tags"), [](const QString&, const QString& message) {
      ADD_FAILURE() << message.toStdString();
    });
    THeldFile{path};
    EXPECT_FALSE(QFileInfo::exists(stale)) << batch;
  }
}

// A batch saved on one thread, as the windows save, is told on that thread of a file that failed
// in the commit of a full group (committed on a thread of its own), and the group's other files
// are saved.
TEST(SafeRewrite, AFullGroupsFailuresAreReportedOnTheSavingThread) {
  QTemporaryDir dir;
  QStringList paths;
  for (int i = 0; i < TSaveGroup::kMaxFiles + 10; ++i)
    paths << CopyFixtureInto(dir, QStringLiteral("tagged-v23.mp3"), QStringLiteral("%1.mp3").arg(i));
  const QString changed = paths[5];
  const std::thread::id saver = std::this_thread::get_id();
  QStringList failed;
  {
    TUndoOperation batch(QStringLiteral("tags"), [&](const QString& file, const QString& message) {
      EXPECT_EQ(std::this_thread::get_id(), saver) << message.toStdString();
      failed << file;
    });
    for (const QString& path : paths) {
      TAudioFile writer;
      writer.TrackTitle = QStringLiteral("Retitled");
      ASSERT_TRUE(writer.SaveTag(path)) << writer.ErrorMsg.toStdString();
      if (path == changed) WriteAll(path, ReadAll(path) + "another program's byte");  // before the commit
    }
  }
  EXPECT_EQ(failed, QStringList{changed});
  for (const QString& path : paths) {
    TAudioFile reader;
    ASSERT_TRUE(reader.ReadFromFile(path)) << path.toStdString();
    EXPECT_EQ(reader.TrackTitle, path == changed ? QStringLiteral("Hello ☃") : QStringLiteral("Retitled")) << path.toStdString();
  }
}

// A source read whole serves the content as it was when it was made, however the file changes
// after; one that cannot be read raises instead of passing for an empty file.
TEST(FileSource, AWholeReadServesTheContentAsItWasThen) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.bin"));
  WriteAll(path, "0123456789");
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    TFileSource whole(fd, path, TFileSource::Whole);
    WriteAll(path, "changed by another program");
    EXPECT_EQ(whole.Size(), 10);
    EXPECT_EQ(whole.ReadAt(2, 3), QByteArray("234"));
    char bytes[4];
    EXPECT_EQ(whole.ReadInto(8, bytes, 4), 2);
    EXPECT_EQ(QByteArray(bytes, 2), QByteArray("89"));
    EXPECT_EQ(whole.ReadInto(10, bytes, 4), 0);
    EXPECT_EQ(whole.Held(7, 5).toByteArray(), QByteArray("789"));  // what the undo record hashes, uncopied
    EXPECT_TRUE(whole.Held(10, 4).data() && whole.Held(10, 4).isEmpty());
    EXPECT_FALSE(TFileSource(fd, path).Held(0, 4).data());  // not whole: read from the file
  }
  ::close(fd);
  const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_THROW(TFileSource(folder, dir.path(), TFileSource::Whole), TEngineError);
  ::close(folder);
}

// A batch hands the files its renames replaced to the queue: each is closed by the time it ends.
TEST(SafeRewrite, TheCloseQueueClosesEveryDescriptorBeforeItEnds) {
  std::vector<int> handed;
  {
    TCloseQueue queue(8);  // fewer than are handed over: Close waits for room
    for (int i = 0; i < 300; ++i) {
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      ::close(ends[1]);
      handed.push_back(ends[0]);
      queue.Close(ends[0]);
    }
    queue.Close(-1);  // nothing to close
  }
  for (const int fd : handed) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << fd;
}

TEST(FileNames, EveryByteSequenceComesBackUnchanged) {
  const struct {
    const char* bytes;
    const char16_t* expected;  // as the name is held in the program
  } cases[] = {
      {"plain.flac", u"plain.flac"},
      {"caf\xc3\xa9 \xf0\x9f\x8e\xb5.mp3", u"caf\u00e9 \U0001F3B5.mp3"},  // valid UTF-8 is text
      {"caf\xe9.mp3", u"caf\xdce9.mp3"},                                   // Latin-1
      {"\xc0\xaf", u"\xdcc0\xdcaf"},                                       // overlong "/"
      {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},                             // an encoded surrogate
      {"\xe2\x82", u"\xdce2\xdc82"},                                       // cut short at the end
      {"\xf5\x80\x80\x80", u"\xdcf5\xdc80\xdc80\xdc80"},                   // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    const QByteArray bytes(c.bytes);
    const QString name = DecodeFileName(bytes);
    EXPECT_EQ(name, QString::fromUtf16(c.expected)) << c.bytes;
    EXPECT_EQ(EncodeFileName(name), bytes) << c.bytes;
  }
}

TEST(FileNames, ARewriteOfAFileWhoseNameIsNotUtf8KeepsItsName) {
  QTemporaryDir dir;
  const QString path = dir.filePath(DecodeFileName("caf\xe9.bin"));
  {
    TFile file(path);
    ASSERT_TRUE(file.Open(QIODevice::WriteOnly, O_CREAT));
    file.write("old");
  }
  THeldFile file(path);
  TSafeRewrite out(file);
  out.Write("new ");
  out.CopyRange(file.Source(), 0, 3);
  out.Finish();
  out.Commit();
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{DecodeFileName("caf\xe9.bin")});
  EXPECT_EQ(FileSize(path), 7);
}

