/*
 * Tests the settings layer: how a settings key reads and writes typed values, the conversion
 * between dates and day numbers, the reading of program options with their defaults and the move
 * of old tag options to the common key, the catalogue's settings, and the computing of data and
 * per-run temporary folders. Each settings test points QSettings at a fresh temporary folder in
 * SetUp. The folder test checks that run folders are distinct per instance and that
 * RemoveRunFolders removes every run folder computed in the process.
 */
#include "Configuration.h"
#include "OwnedFolders.h"
#include "TestFiles.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// Settings files in a fresh folder for every test, never the user's own.
class Settings : public ::testing::Test {
protected:
  // The fixture's QTemporaryDir already exists when SetUp runs. Both formats are redirected so
  // that either one the key uses lands there.
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FDir.path());
  }
  // Removed with the fixture, so every test starts with empty settings.
  QTemporaryDir FDir;
};
}  // namespace

TEST_F(Settings, StorageRules) {
  TSettingsKey key(QStringLiteral("Corvid"), QStringLiteral("Tagwright"));
  QSettings raw(QStringLiteral("Corvid"), QStringLiteral("Tagwright"));
  // Written through QSettings directly, to show what the key accepts from files it did not write.
  raw.setValue(QStringLiteral("Tags/FromOtherWriter"), 1);  // a Boolean stored as a number
  raw.setValue(QStringLiteral("Tags/CoverWidth"), QStringLiteral("300"));
  raw.setValue(QStringLiteral("Tags/Garbage"), QStringLiteral("wide"));
  raw.sync();
  // A number 1 reads as true, text "300" reads as 300, text that is no number gives the default 7,
  // and a missing value gives its default 9.
  EXPECT_TRUE(key.ReadBool(QStringLiteral("Tags"), QStringLiteral("FromOtherWriter"), false));
  EXPECT_EQ(key.ReadInteger(QStringLiteral("Tags"), QStringLiteral("CoverWidth"), 200), 300);
  EXPECT_EQ(key.ReadInteger(QStringLiteral("Tags"), QStringLiteral("Garbage"), 7), 7);
  EXPECT_EQ(key.ReadInteger(QStringLiteral("Tags"), QStringLiteral("Missing"), 9), 9);
  // An empty section puts "LogMode" at the top level, with no group, as the reread below shows.
  key.WriteInteger(QStringLiteral("Tags"), QStringLiteral("CoverWidth"), 400);
  key.WriteBool(QString(), QStringLiteral("LogMode"), true);
  key.Sync();
  QSettings reread(QStringLiteral("Corvid"), QStringLiteral("Tagwright"));
  // Integers are written as text, and the Boolean as "1".
  EXPECT_EQ(reread.value(QStringLiteral("Tags/CoverWidth")).toString(), QLatin1String("400"));  // stays text
  EXPECT_EQ(reread.value(QStringLiteral("LogMode")).toString(), QLatin1String("1"));
  key.DeleteValue(QString(), QStringLiteral("LogMode"));
  EXPECT_FALSE(key.ValueExists(QString(), QStringLiteral("LogMode")));

  // Day numbers count from midnight on 1899-12-30: 1900-01-01 is day 2, and noon adds 0.5, giving
  // 2.5.
  EXPECT_DOUBLE_EQ(DateToDays(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
  // A fractional day survives a write and read.
  key.WriteDate(QString(), QStringLiteral("NextCheck"), 45000.25);
  EXPECT_DOUBLE_EQ(key.ReadDate(QString(), QStringLiteral("NextCheck"), 0), 45000.25);
  // The .25 of a day is 6 hours, so 45000.25 is 06:00.
  EXPECT_EQ(DaysToDate(45000.25), QDateTime(QDate(2023, 3, 15), QTime(6, 0)));
}

// Nothing stored: the window and the split take their defaults, and the start folder comes from
// the catalogue's audio folder.
TEST_F(Settings, FirstStartGivesTheDefaultsAndFillsTheCommonKey) {
  TSettingsKey program(QStringLiteral("Corvid"), QStringLiteral("Tagwright"));
  TSettingsKey common(QStringLiteral("Corvid"), QStringLiteral("Common"));
  TCATinformation catalogue;
  catalogue.AudioFolder = QStringLiteral("/music");
  TProgramOptions options;
  TGlobalOptions global;
  ReadProgramOptions(options, global, program, common, catalogue);
  EXPECT_EQ((std::array{global.MainTop, global.MainLeft, global.MainWidth, global.MainHeight, options.SplitPos}),
            (std::array{100, 100, 700, 400, 319}));
  EXPECT_EQ(options.StartFolder, QLatin1String("/music"));
  EXPECT_TRUE(options.CheckUpdates);
  // A next check not later than now means an update check is due at the first start.
  EXPECT_LE(options.NextCheck, DateToDays(QDateTime::currentDateTime()));  // due at once
  EXPECT_FALSE(options.WriteFormat);
  const QString tags = QStringLiteral("Tags");
  // These defaults equal the expected values, so this line only shows that nothing contrary was
  // written.
  EXPECT_EQ((std::array{common.ReadBool(tags, QStringLiteral("RemoveTagBefore"), false),
                        common.ReadBool(tags, QStringLiteral("WriteUnicode"), true),
                        common.ReadBool(tags, QStringLiteral("ResizeCover"), false),
                        common.ReadBool(tags, QStringLiteral("PreserveTags"), true)}),
            (std::array{false, true, false, true}));  // what the file holds is kept
  EXPECT_FALSE(options.ConvertID3);
  // Read with a default of 0, the width comes back as 200, so ReadProgramOptions wrote its default
  // into the common key.
  EXPECT_EQ(common.ReadInteger(tags, QStringLiteral("CoverWidth"), 0), 200);
}

// Old tag options at the top of the program key move to the common key's "Tags" section and are
// then deleted from the program key, so a second read finds nothing to move.
TEST_F(Settings, OldTagOptionsMoveToTheCommonKeyOnce) {
  TSettingsKey program(QStringLiteral("Corvid"), QStringLiteral("Tagwright"));
  TSettingsKey common(QStringLiteral("Corvid"), QStringLiteral("Common"));
  program.WriteString(QString(), QStringLiteral("RemoveTagBefore"), QStringLiteral("0"));
  program.WriteString(QString(), QStringLiteral("Track2Digits"), QStringLiteral("1"));
  common.WriteString(QStringLiteral("Tags"), QStringLiteral("ID3version"), QStringLiteral("2.4"));
  TProgramOptions options;
  TGlobalOptions global;
  ReadProgramOptions(options, global, program, common, TCATinformation());
  EXPECT_FALSE(options.RemoveTagBefore);
  EXPECT_EQ(common.ReadString(QStringLiteral("Tags"), QStringLiteral("RemoveTagBefore"), QString()), QLatin1String("0"));
  EXPECT_FALSE(program.ValueExists(QString(), QStringLiteral("RemoveTagBefore")));
  EXPECT_FALSE(program.ValueExists(QString(), QStringLiteral("Track2Digits")));
  // WriteFormat follows the common key's ID3version: "2.4" here gives true.
  EXPECT_TRUE(options.WriteFormat);  // anything but "2.3" writes ID3v2.4
}

// The data folder ends in a backslash and is joined directly to the database entry "1". The audio
// folder loses its trailing backslash, and an unset editor gives the default path.
TEST_F(Settings, CatalogueSettingsAndObsoleteValues) {
  TSettingsKey catalogueKey(QStringLiteral("Fnp"), QStringLiteral("DADuzud"));
  catalogueKey.WriteString(QStringLiteral("Config"), QStringLiteral("DataFolder"), QStringLiteral("C:\\Data\\"));
  catalogueKey.WriteString(QStringLiteral("Databases_v9"), QStringLiteral("1"), QStringLiteral("music.mdb"));
  catalogueKey.WriteString(QStringLiteral("Config"), QStringLiteral("DefaultFolderAudio"), QStringLiteral("D:\\Audio\\"));
  TCATinformation catalogue;
  ReadCATregistry(catalogue, catalogueKey);
  EXPECT_EQ(catalogue.LastDBname, QLatin1String("C:\\Data\\music.mdb"));
  EXPECT_EQ(catalogue.AudioFolder, QLatin1String("D:\\Audio"));
  EXPECT_EQ(catalogue.FavEditor, QLatin1String("c:\\windows\\notepad.exe"));

  TSettingsKey program(QStringLiteral("Corvid"), QStringLiteral("Tagwright"));
  program.WriteInteger(QStringLiteral("WindowPosition"), QStringLiteral("Form1.Top"), 5);
  program.WriteInteger(QStringLiteral("WindowPosition"), QStringLiteral("frmMain.Top"), 5);
  // Only the "Form1." window values are deleted; "frmMain." values stay.
  DeleteObsoleteWindowValues(program);
  EXPECT_FALSE(program.ValueExists(QStringLiteral("WindowPosition"), QStringLiteral("Form1.Top")));
  EXPECT_TRUE(program.ValueExists(QStringLiteral("WindowPosition"), QStringLiteral("frmMain.Top")));
}

// ComputeFolders creates the data folder under the given Documents path, named after app.Name, and
// the temporary folders inside it.
TEST(Folders, MadeUnderDocumentsOrFallingBackToIt) {
  QTemporaryDir dir;
  TAPPinformation app;
  app.Name = QStringLiteral("Tagwright");
  ComputeFolders(app, dir.path());
  EXPECT_EQ(app.Data, dir.path() + QStringLiteral("/Corviddatafiles/Tagwright/"));
  EXPECT_TRUE(QFileInfo(app.Data).isDir());
  EXPECT_TRUE(QFileInfo(app.TempDir).isDir());
  EXPECT_TRUE(QFileInfo(app.TmpDir).isDir());
  // This run's own folders inside the program's temporary folders.
  EXPECT_TRUE(app.TempDir.startsWith(app.Data + QStringLiteral("Temp/run-"))) << app.TempDir.toStdString();
  EXPECT_TRUE(app.TmpServerDir.startsWith(app.TmpDir + QStringLiteral("DataServer/run-"))) << app.TmpServerDir.toStdString();
  EXPECT_EQ(app.LogFilename, app.Data + QStringLiteral("Corvidlogfile.txt"));

  EXPECT_TRUE(IsOwnedFolder(app.TempDir));
  EXPECT_TRUE(IsOwnedFolder(app.TmpServerDir));

  // A second instance writes in folders of its own; the end of a run removes its own only.
  TAPPinformation second;
  second.Name = QStringLiteral("Tagwright");
  ComputeFolders(second, dir.path());
  // A second call in the same process yields different run folders. RemoveRunFolders removes those
  // of both calls but keeps the shared Temp folder above them.
  EXPECT_NE(second.TempDir, app.TempDir);
  EXPECT_NE(second.TmpServerDir, app.TmpServerDir);
  RemoveRunFolders();
  for (const QString& run : {app.TempDir, app.TmpServerDir, second.TempDir, second.TmpServerDir})
    EXPECT_FALSE(QFileInfo::exists(run)) << run.toStdString();
  EXPECT_TRUE(IsOwnedFolder(app.Data + QStringLiteral("Temp/")));

  // A Documents folder that cannot hold "Corviddatafiles": the data lands in Documents, but the
  // temporary folders are fresh ones of the program, never Documents or its "Temp", not even an
  // empty "Temp", into which the user may put files later; the end of the run removes them.
  for (const bool userTemp : {true, false}) {
    // A plain file where the data folder would go makes its creation fail. With userTemp,
    // Documents already holds a folder "Temp" of the user's.
    const QString blockedDocuments = dir.filePath(userTemp ? QStringLiteral("blocked") : QStringLiteral("bare"));
    QDir().mkpath(blockedDocuments);
    if (userTemp) QDir().mkpath(blockedDocuments + QStringLiteral("/Temp"));
    WriteAll(blockedDocuments + QStringLiteral("/Corviddatafiles"), "a file where the folder would be");
    TAPPinformation blocked;
    blocked.Name = QStringLiteral("Tagwright");
    ComputeFolders(blocked, blockedDocuments);
    // The log falls back to Documents itself.
    EXPECT_EQ(blocked.LogFilename, blockedDocuments + QStringLiteral("/Corvidlogfile.txt"));
    for (const QString& temp : {blocked.TmpDir, blocked.TempDir, blocked.TmpServerDir}) {
      EXPECT_FALSE(temp.startsWith(blockedDocuments)) << temp.toStdString();
      EXPECT_TRUE(IsOwnedFolder(temp)) << temp.toStdString();
    }
    // Documents holds only what the test put there, so no temporary folder was made in it.
    EXPECT_EQ(QDir(blockedDocuments).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              userTemp ? QStringList({QStringLiteral("Corviddatafiles"), QStringLiteral("Temp")})
                       : QStringList{QStringLiteral("Corviddatafiles")});
    if (userTemp) {
      EXPECT_TRUE(QDir(blockedDocuments + QStringLiteral("/Temp")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
    // The fallback temporary folders, TmpDir included, are removed as run folders.
    RemoveRunFolders();
    for (const QString& temp : {blocked.TmpServerDir, blocked.TempDir, blocked.TmpDir})
      EXPECT_FALSE(QFileInfo::exists(temp)) << temp.toStdString();
  }
}
