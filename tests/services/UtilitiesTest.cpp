/*
 * Exercises the program's helper functions through their results: splitting text and packing
 * version numbers, building catalogue paths, reading facts about files, the owned temporary
 * folders, shell-style file operations and system queries. The owned-folder tests share one
 * pattern. ClaimTempFolder adopts a folder it makes now or one that already carries the
 * .corvid-owned-temp marker, and otherwise hands back a fresh folder under the system temp path.
 * MakeRunFolder then gives each run its own run- subfolder inside it, and EmptyOwnedFolder and
 * RemoveRunFolders clear these folders. The file tests work inside a QTemporaryDir and call
 * RemoveRunFolders to drop the run folders they made.
 */
#include "OwnedFolders.h"
#include "PathUtilities.h"
#include "ShellOperations.h"
#include "SystemInfo.h"
#include "TestFiles.h"
#include "TextUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

// GetStringPart counts parts from 1. It gives an empty string for any part past the last, for an
// empty source and for an index as high as 256. Its last argument trims, so " 12 " becomes "12".
// CountStringParts counts separators plus one: "a;b;" has three parts, the last of them empty, and
// an empty string still has one.
TEST(TextUtilities, PartsVersionsQuotesAndAddresses) {
  EXPECT_EQ(GetStringPart(QStringLiteral(" 12 ,x"), QStringLiteral(","), 1, true), QLatin1String("12"));
  EXPECT_EQ(GetStringPart(QStringLiteral("A,B"), QStringLiteral(","), 2, false), QLatin1String("B"));
  EXPECT_TRUE(GetStringPart(QStringLiteral("A,B"), QStringLiteral(","), 3, false).isEmpty());
  EXPECT_TRUE(GetStringPart(QString(), QStringLiteral(","), 1, false).isEmpty());
  EXPECT_TRUE(GetStringPart(QStringLiteral("A"), QStringLiteral(","), 256, false).isEmpty());
  EXPECT_EQ(CountStringParts(QStringLiteral("a;b;"), QStringLiteral(";")), 3);
  EXPECT_EQ(CountStringParts(QString(), QStringLiteral(";")), 1);

  EXPECT_EQ(VersionToNumber(QStringLiteral("9.24")), 9240000);
  EXPECT_EQ(VersionToNumber(QStringLiteral("x.5")), 50000);
  EXPECT_EQ(VersionToNumber(QStringLiteral("10.52.1.7")), 10520107);
  const struct {
    const char* version;
    int parts;
    const char* text;
  } texts[] = {{"9.0", 2, "9.0"}, {"9.24", 2, "9.24"}, {"10.51.0.0", 4, "10.51"}, {"10.52.1.0", 3, "10.52.1"},
               {"3.1.0.5", 4, "3.1.5"}, {"3.1.0.5", 1, "3"}};
  for (const auto& c : texts)
    EXPECT_EQ(VersionToText(VersionToNumber(QLatin1String(c.version)), c.parts), QLatin1String(c.text)) << c.version;

  // A string already quoted at both ends is not quoted again, and one quoted at one end only gets
  // the missing quote. The optional second argument chooses the quote character.
  EXPECT_EQ(AddQuotes(QStringLiteral("a")), QLatin1String("\"a\""));
  EXPECT_EQ(AddQuotes(QStringLiteral("\"a\"")), QLatin1String("\"a\""));
  EXPECT_EQ(AddQuotes(QStringLiteral("a\"")), QLatin1String("\"a\""));
  EXPECT_EQ(AddQuotes(QStringLiteral("a"), QStringLiteral("'")), QLatin1String("'a'"));
  // FileNameFromURL keeps what follows the last slash. A URL ending in a slash therefore gives
  // nothing, and text without a slash comes back whole. An invalid QVariant gives empty text.
  EXPECT_TRUE(FileNameFromURL(QStringLiteral("http://host/path/")).isEmpty());
  EXPECT_EQ(FileNameFromURL(QStringLiteral("http://host/path/setup.exe")), QLatin1String("setup.exe"));
  EXPECT_EQ(FileNameFromURL(QStringLiteral("plain")), QLatin1String("plain"));
  EXPECT_TRUE(VariantToText(QVariant()).isEmpty());
  EXPECT_EQ(VariantToText(QVariant(17)), QLatin1String("17"));
}

// Each row holds a base folder, a stored folder, a file name and the expected full path. An empty
// stored folder and file give an empty path whatever the base. A stored folder with a drive
// letter, a UNC prefix or a leading forward slash is used as it is, and a trailing separator on it
// is not doubled. A relative stored folder, or one starting with a single backslash, is joined to
// the base with one separator, and on a forward-slash base its backslashes turn into forward
// slashes.
TEST(PathUtilities, AudioFilePathsFromTheCatalogue) {
  const struct {
    const char *base, *stored, *file, *path;
  } cases[] = {
      {"/music", "", "", ""},
      {"C:\\Music\\", "D:\\Rock\\Album", "01.mp3", "D:\\Rock\\Album\\01.mp3"},
      {"C:\\Music", "\\\\server\\share\\", "01.mp3", "\\\\server\\share\\01.mp3"},
      {"C:\\Music\\", "Rock\\Album", "01.mp3", "C:\\Music\\Rock\\Album\\01.mp3"},
      {"/home/u/Music/", "Rock\\Album", "01.mp3", "/home/u/Music/Rock/Album/01.mp3"},
      {"/home/u/Music", "\\Rock", "01.mp3", "/home/u/Music/Rock/01.mp3"},
      {"/home/u/Music", "/srv/audio", "01.mp3", "/srv/audio/01.mp3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildAudioFilePath(QString::fromUtf8(c.base), QString::fromUtf8(c.stored), QString::fromUtf8(c.file)),
              QString::fromUtf8(c.path))
        << c.stored;
}

TEST(PathUtilities, FilesFoldersDatesAndVersions) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("program"));
  // The explicit length keeps the zero bytes inside the data, where a plain C string would end.
  // The expected "2.5.1" stops where the next zero byte begins.
  WriteAll(file, QByteArray("junk\0FileVersion=2.5.1\0more", 28));
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FolderExists(file));
  EXPECT_TRUE(FolderExists(dir.path()));
  // A path that does not exist gives an invalid date rather than an error.
  EXPECT_TRUE(GetFileDate(file).isValid());
  EXPECT_FALSE(GetFileDate(dir.filePath(QStringLiteral("none"))).isValid());
  EXPECT_EQ(GetFileVersionText(file), QLatin1String("2.5.1"));
  // The second layout has an MZ header, with the key and the value written as a zero byte after
  // each character. It must also give "1.2", and a file with neither layout gives empty text.
  WriteAll(file, QByteArray("MZ\0\0F\0i\0l\0e\0V\0e\0r\0s\0i\0o\0n\0\0\0\0\0" "1\0.\0" "2\0\0\0", 40));
  EXPECT_EQ(GetFileVersionText(file), QLatin1String("1.2"));
  WriteAll(file, "no version");
  EXPECT_TRUE(GetFileVersionText(file).isEmpty());
}

// Emptying the program's own folder never reaches through a link: neither the folder itself
// being a link to the user's files, nor links inside it.
TEST(OwnedFolders, EmptyingStaysInside) {
  // The user folder stands for files the program must never touch.
  QTemporaryDir dir;
  const QString user = dir.filePath(QStringLiteral("user"));
  QDir().mkpath(user + QStringLiteral("/inner"));
  WriteAll(user + QStringLiteral("/keep.txt"), "k");
  WriteAll(user + QStringLiteral("/inner/keep.txt"), "k");
  // The folder did not exist, so the claim makes and marks it and returns it with a trailing
  // slash. The paths below are appended to it directly.
  const QString owned = ClaimTempFolder(dir.filePath(QStringLiteral("owned")), QStringLiteral("Test"));
  ASSERT_EQ(owned, dir.filePath(QStringLiteral("owned/")));
  // The owned folder gets three links: one to the user folder, one to a file in it and, one level
  // down, one to its inner folder.
  QFile::link(user, owned + QStringLiteral("to-folder"));
  QFile::link(user + QStringLiteral("/keep.txt"), owned + QStringLiteral("to-file"));
  QDir().mkpath(owned + QStringLiteral("sub"));
  QFile::link(user + QStringLiteral("/inner"), owned + QStringLiteral("sub/deeper-link"));
  // EmptyOwnedFolder returns an error code that is false on success. All three links go, and only
  // the marker stays.
  EXPECT_FALSE(EmptyOwnedFolder(owned));
  EXPECT_EQ(QDir(owned).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral(".corvid-owned-temp")});

  // A link named like the owned folder, pointing at a folder that carries a marker: refused.
  WriteAll(user + QStringLiteral("/.corvid-owned-temp"), "");
  const QString link = dir.filePath(QStringLiteral("link"));
  QFile::link(user, link);
  EXPECT_FALSE(IsOwnedFolder(link));
  // The link is refused with permission_denied, and claiming it yields some other folder, which
  // the test removes itself.
  EXPECT_EQ(EmptyOwnedFolder(link + u'/'), std::errc::permission_denied);
  const QString fresh = ClaimTempFolder(link, QStringLiteral("Test"));
  EXPECT_NE(fresh, link + u'/');
  QDir(fresh).removeRecursively();
  // Both user files outlive the removed links and the refused link.
  for (const char* kept : {"/keep.txt", "/inner/keep.txt"}) EXPECT_TRUE(QFileInfo::exists(user + QLatin1String(kept))) << kept;
}

// The program claims no folder it did not make: an existing folder without the mark, even an
// empty one, gives a fresh folder of this run instead, which the run's end removes.
TEST(OwnedFolders, OnlyAFolderMadeNowOrMarkedIsClaimed) {
  QTemporaryDir dir;
  const QString existing = dir.filePath(QStringLiteral("existing"));
  QDir().mkpath(existing);
  // An existing folder without the marker is refused even when it is empty. The fresh folder comes
  // under QDir::tempPath() with a Test- prefix.
  const QString fresh = ClaimTempFolder(existing, QStringLiteral("Test"));
  EXPECT_TRUE(fresh.startsWith(QDir::tempPath() + QStringLiteral("/Test-"))) << fresh.toStdString();
  EXPECT_FALSE(IsOwnedFolder(existing));
  // The refused folder gets no marker either, so a later claim refuses it again.
  EXPECT_TRUE(QDir(existing).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));  // not even marked
  const QString made = ClaimTempFolder(dir.filePath(QStringLiteral("made")), QStringLiteral("Test"));
  EXPECT_EQ(made, dir.filePath(QStringLiteral("made/")));
  // A second claim returns the same path, because the first claim marked the folder.
  EXPECT_EQ(ClaimTempFolder(made, QStringLiteral("Test")), made);  // marked by the first claim
  WriteAll(fresh + QStringLiteral("left.txt"), "x");
  // RemoveRunFolders removes the fresh folder, file and all, because this run made it. It keeps
  // made, which stays owned across runs.
  RemoveRunFolders();
  EXPECT_FALSE(QFileInfo::exists(fresh));
  EXPECT_TRUE(IsOwnedFolder(made));  // the program's, but not this run's own
}

// Two instances never share a file, and what ended runs left in the program's folder goes at
// the next start, never a live run's folder or one that a starting run is making.
TEST(OwnedFolders, EachRunWritesInAFolderOfItsOwn) {
  QTemporaryDir dir;
  const QString temp = ClaimTempFolder(dir.filePath(QStringLiteral("Temp")), QStringLiteral("Test"));
  // Two calls in one process give two distinct run- folders.
  const QString first = MakeRunFolder(temp, QStringLiteral("Test")), second = MakeRunFolder(temp, QStringLiteral("Test"));
  ASSERT_TRUE(first.startsWith(temp + QStringLiteral("run-"))) << first.toStdString();
  ASSERT_TRUE(second.startsWith(temp + QStringLiteral("run-"))) << second.toStdString();
  EXPECT_NE(first, second);
  WriteAll(first + QStringLiteral("readcover.jpg"), "1");
  WriteAll(second + QStringLiteral("readcover.jpg"), "2");
  // Emptying one run's folder leaves the other run's file as it was.
  EXPECT_FALSE(EmptyOwnedFolder(first));
  EXPECT_EQ(ReadAll(second + QStringLiteral("readcover.jpg")), QByteArray("2"));

  // runFolder makes a folder in temp, marked or not, holding one file. It stands for what another
  // run or an earlier run left behind.
  const auto runFolder = [&](const char* name, bool marked) {
    const QString folder = temp + QLatin1String(name) + u'/';
    QDir().mkpath(folder);
    if (marked) WriteAll(folder + QStringLiteral(".corvid-owned-temp"), "");
    WriteAll(folder + QStringLiteral("file.jpg"), "x");
    return folder;
  };
  // live is marked and gets locked below, as a running instance holds its marker. starting has a
  // run- name but no marker yet, like a run still being made.
  const QString live = runFolder("run-LiVe99", true), starting = runFolder("run-NeW123", false);
  // left lists what the sweep must remove: marked run- folders whose marker nobody locks, whatever
  // the case of their names; a folder without the run- prefix, even an unmarked one; and a loose
  // file in temp.
  const QString left[] = {runFolder("run-AbC123", true), runFolder("run-abc", true), runFolder("older", false),
                          temp + QStringLiteral("readcover.jpg")};
  WriteAll(left[3], "an earlier version's");
  // O_CLOEXEC keeps the descriptor out of child processes. The lock lasts until the close below.
  const int held = ::open(QFile::encodeName(live + QStringLiteral(".corvid-owned-temp")).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // LOCK_NB makes the test fail at once if the lock is already held, instead of blocking.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);  // as another instance holds it
  // Making a third run folder sweeps temp first.
  const QString third = MakeRunFolder(temp, QStringLiteral("Test"));
  for (const QString& gone : left) EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
  for (const QString& other : {live, starting}) EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("file.jpg"))) << other.toStdString();
  EXPECT_EQ(ReadAll(second + QStringLiteral("readcover.jpg")), QByteArray("2"));  // this process's runs live too
  EXPECT_TRUE(IsOwnedFolder(temp));
  ::close(held);

  // With the lock released, RemoveRunFolders removes all three of this process's run folders and
  // still leaves temp owned.
  RemoveRunFolders();
  for (const QString& run : {first, second, third}) EXPECT_FALSE(QFileInfo::exists(run)) << run.toStdString();
  EXPECT_TRUE(IsOwnedFolder(temp));
}

// A file system mounted inside the program's folder is not the program's to empty.
TEST(OwnedFolders, AMountedFileSystemInsideIsLeftAlone) {
  QTemporaryDir dir;
  const QString owned = ClaimTempFolder(dir.filePath(QStringLiteral("owned")), QStringLiteral("Test"));
  const QString run = MakeRunFolder(owned, QStringLiteral("Test"));
  const QString mounts[] = {owned + QStringLiteral("mounted"), run + QStringLiteral("sub/mounted")};
  for (const QString& mount : mounts) {
    QDir().mkpath(mount);
    // Mounting tmpfs needs privileges. Without them the test removes its run folder and skips. One
    // mount sits directly in the owned folder and one two levels inside a run folder.
    if (::mount("tagwright-test", QFile::encodeName(mount).constData(), "tmpfs", 0, nullptr) != 0) {
      RemoveRunFolders();
      GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    }
    WriteAll(mount + QStringLiteral("/keep.txt"), "k");
  }
  WriteAll(owned + QStringLiteral("mine.txt"), "x");
  // cross_device_link reports the mount that was left alone. The owned folder's own file is still
  // removed, so the error does not stop the emptying.
  EXPECT_EQ(EmptyOwnedFolder(owned), std::errc::cross_device_link);
  EXPECT_FALSE(QFileInfo::exists(owned + QStringLiteral("mine.txt")));
  // RemoveRunFolders also stops at the mount inside the run folder, so both keep.txt files remain.
  RemoveRunFolders();
  for (const QString& mount : mounts) {
    EXPECT_TRUE(QFileInfo::exists(mount + QStringLiteral("/keep.txt"))) << mount.toStdString();
    ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
  }
}

TEST(ShellOperations, DeleteCopyAndTheirErrorTexts) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("content"));
  QDir().mkpath(folder + QStringLiteral("/sub/deeper"));
  WriteAll(folder + QStringLiteral("/a.txt"), "a");
  WriteAll(folder + QStringLiteral("/sub/b.txt"), "b");
  QString error;
  // The folder was never claimed, so emptying it is refused with an Access denied text and its
  // content stays.
  ShellDeleteFolderContent(folder + u'/', kSilentFileOperation, error);  // not the program's own
  EXPECT_EQ(error, QStringLiteral("Delete of folder content \"%1/\" failed. Error: Access denied").arg(folder));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/sub/b.txt")));
  // A claim refuses a folder that has content and hands out a fresh, marked one instead. The fresh
  // folder and the original are removed here, so the next claim finds the folder missing and makes
  // it.
  const QString fresh = ClaimTempFolder(folder, QStringLiteral("Test"));  // not empty: not claimed
  EXPECT_TRUE(fresh.startsWith(QDir::tempPath() + QStringLiteral("/Test-"))) << fresh.toStdString();
  EXPECT_TRUE(IsOwnedFolder(fresh));
  QDir(fresh).removeRecursively();
  QDir(folder).removeRecursively();
  ASSERT_EQ(ClaimTempFolder(folder, QStringLiteral("Test")), folder + u'/');
  QDir().mkpath(folder + QStringLiteral("/sub/deeper"));
  WriteAll(folder + QStringLiteral("/a.txt"), "a");
  WriteAll(folder + QStringLiteral("/sub/b.txt"), "b");
  // The same error string is reused, and a successful call empties it, so the earlier Access
  // denied text does not linger.
  ShellDeleteFolderContent(folder + u'/', kSilentFileOperation, error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(QFileInfo(folder).isDir());
  // Only the marker remains. Subfolders go along with their files.
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);  // the marker
  // An empty path and the root are both accepted and leave the temp folder in place. Their error
  // texts are not checked.
  ShellDeleteFolderContent(QString(), kSilentFileOperation, error);  // nothing, and no harm
  ShellDeleteFolderContent(QStringLiteral("/"), kSilentFileOperation, error);
  EXPECT_TRUE(QFileInfo(dir.path()).isDir());

  const QString source = dir.filePath(QStringLiteral("song.txt"));
  WriteAll(source, "new");
  WriteAll(folder + QStringLiteral("/song.txt"), "old");
  // Copying into a folder replaces a file of the same name.
  ShellCopyFile(source, folder + u'/', kSilentFileOperation, error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(ReadAll(folder + QStringLiteral("/song.txt")), QByteArray("new"));
  // Copying into the source's own folder targets the source itself, which is reported as the same
  // file.
  ShellCopyFile(source, dir.path(), kSilentFileOperation, error);
  EXPECT_EQ(error, QStringLiteral("Copy of file \"%1\" to \"%2\" failed. Error: Source & destination files are the same file")
                       .arg(source, dir.path()));

  const QString missing = dir.filePath(QStringLiteral("missing.txt"));
  ShellDeleteFile(missing, kSilentFileOperation, error);
  EXPECT_EQ(error, QStringLiteral("Delete of file \"%1\" failed. Error: File/Folder not found").arg(missing));
  ShellDeleteFile(source, kSilentFileOperation, error);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(source));
  // ShellOpen returns false and sets its own shorter text.
  EXPECT_FALSE(ShellOpen(QStringLiteral("open"), missing, 1, error));
  EXPECT_EQ(error, QLatin1String("File not found"));

  // With the abort flag set, the code is left out of the text. Without it, the code is shown.
  EXPECT_EQ(FileOperationErrorText(0, true), QLatin1String("Aborted! "));
  EXPECT_EQ(FileOperationErrorText(42, false), QLatin1String("Errorcode: 42"));
  EXPECT_EQ(ShellErrorText(31), QLatin1String("No application associated with the given filename extension"));
  EXPECT_EQ(ShellErrorText(7), QLatin1String("Unknown error"));
}

TEST(SystemInfo, NamesAndRunningProcesses) {
  // Only non-emptiness is checked.
  EXPECT_FALSE(GetComputerNameText().isEmpty());
  EXPECT_FALSE(GetUserNameText().isEmpty());
  EXPECT_FALSE(GetWindowsVersionText().isEmpty());
  // The canonical path keeps links in the test binary's path from breaking the comparison.
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  // FindRunningProcess finds this test's own process by file name, regardless of case or an added
  // ".exe", and returns its full path. An unknown name gives empty text.
  EXPECT_EQ(FindRunningProcess(QFileInfo(self).fileName().toUpper()), self);
  EXPECT_EQ(FindRunningProcess(QFileInfo(self).fileName() + QStringLiteral(".exe")), self);
  EXPECT_TRUE(FindRunningProcess(QStringLiteral("no-such-program-here")).isEmpty());
}
