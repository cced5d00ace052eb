// The catalogue database: opening it, query results, and the catalogue routines on catalogues
// made by the reference server's own writer.
#include "CatalogueTestSupport.h"
#include "CatalogueWriter.h"
#include "Corvidsql.h"
#include "JetDialect.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {
// Album 1 "Two Discs": disc 2 first in the file, side and index mixed; track 4 has no file.
struct TFixtureCatalogue {
  // Track ids follow insertion order. Track 1 is on disc 2. Tracks 2 and 3 are on disc 1, side 0,
  // at index 2 and 1. Track 4 is on disc 1, side 1. The tests below rely on these numbers.
  explicit TFixtureCatalogue(const QString& file) {
    TCatalogueWriter writer(file);
    const int album = writer.AddAlbum(QStringLiteral("Two Discs"));
    struct Row {
      const char* title;
      int disc, side, index;
      const char* folder;
      const char* file;
    } rows[] = {
        {"Disc two, first", 2, 0, 1, "Rock\\Album", "21.flac"},
        {"Disc one, second", 1, 0, 2, "E:\\Other", "12.flac"},
        {"Disc one, first", 1, 0, 1, "\\\\server\\share", "11.flac"},
        {"No file", 1, 1, 1, nullptr, nullptr},
    };
    // The three folders cover a folder relative to the music folder, a drive-rooted folder and a
    // UNC share, which GetAudioFilePath resolves differently.
    for (const Row& row : rows) {
      const int track = writer.AddTrack(album, QString::fromUtf8(row.title), QStringLiteral("Rock"), row.disc, row.side, row.index);
      if (row.folder) writer.LinkAudioFile(track, QString::fromUtf8(row.folder), QString::fromUtf8(row.file));
    }
    // All three artists are credited on track 1, and their roles make the credit "A feat. B & C"
    // checked below.
    writer.AddArtist(1, QStringLiteral("A"), QString());
    writer.AddArtist(1, QStringLiteral("B"), QStringLiteral("feat."));
    writer.AddArtist(1, QStringLiteral("C"), QStringLiteral("feat."));
    // An album without tracks, for the zero count and failure cases.
    writer.AddAlbum(QString());  // album 2: no tracks
    writer.Commit();
  }
};

class CatalogueDatabase : public ::testing::Test {
protected:
  void SetUp() override {
    // The catalogue is written before it is opened, so each test of this fixture starts from the
    // same four-track catalogue.
    TFixtureCatalogue fixture(Run.Path(QStringLiteral("cat.db")));
    ASSERT_TRUE(Run.Start().OpenDatabase(Run.Path(QStringLiteral("cat.db"))));
    // If the open fails, ASSERT_TRUE ends SetUp before this line, leaving Db null.
    Db = DM->CatalogueDatabase();
  }
  TCatalogueRun Run;
  const TCatalogueDatabase* Db = nullptr;
};
}  // namespace

// Only Index after a table name and a dot is quoted. Bracketed aliases, nested parentheses, string
// literals and decimal numbers pass through unchanged.
TEST(JetDialect, OnlyKeywordsAfterATableNameChange) {
  const struct {
    const char* jet;
    const char* sqlite;
  } cases[] = {
      {"SELECT Track.TrackID FROM Album ORDER BY Track.DiscNo, Track.Side, Track.Index;",
       "SELECT Track.TrackID FROM Album ORDER BY Track.DiscNo, Track.Side, Track.\"Index\";"},
      {"SELECT COUNT(*) AS [Count] FROM (Track LEFT JOIN Genre ON Track.PrimaryGenreID = Genre.GenreID) WHERE "
       "(((Track.AlbumID)=7));",
       "SELECT COUNT(*) AS [Count] FROM (Track LEFT JOIN Genre ON Track.PrimaryGenreID = Genre.GenreID) WHERE "
       "(((Track.AlbumID)=7));"},
      {"SELECT Track.* FROM Track WHERE Title = 'a.Index' AND [x.Order] = 1.5",
       "SELECT Track.* FROM Track WHERE Title = 'a.Index' AND [x.Order] = 1.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(SqliteFromJet(QString::fromUtf8(c.jet)), QString::fromUtf8(c.sqlite));
}

TEST_F(CatalogueDatabase, OpenedWithItsEngineVersionAndClosed) {
  // The engine version recorded at open names the SQLite library.
  EXPECT_TRUE(APPinformation.JetVersion.startsWith(QLatin1String("SQLite 3.")));
  // Log lines have the form "unit.method|message".
  EXPECT_TRUE(Run.LogLines().contains(QStringLiteral("TDM.OpenDatabase|") + Run.Path(QStringLiteral("cat.db")) +
                                      QStringLiteral(" is now open")));
  // Closing returns true and clears the catalogue pointer, and the close is the last line logged.
  EXPECT_TRUE(DM->CloseDatabase());
  EXPECT_EQ(DM->CatalogueDatabase(), nullptr);
  EXPECT_EQ(Run.LogLines().last(), QLatin1String("TDM.CloseDatabase|Database is now closed"));
}

TEST(CatalogueDatabaseOpen, FilesThatAreNoCatalogue) {
  TCatalogueRun run;
  TDM& dm = run.Start();
  const QString missing = run.Path(QStringLiteral("missing.db"));
  // A missing file is reported through both early-exit texts and is not created, as an SQLite open
  // would otherwise create it.
  EXPECT_FALSE(dm.OpenDatabase(missing));
  EXPECT_EQ(EarlyExitText1, QStringLiteral("Database: \"") + missing + QStringLiteral("\" does not exist!"));
  EXPECT_EQ(EarlyExitText2, QLatin1String("Please select a correct database."));
  EXPECT_FALSE(QFile::exists(missing));  // not made by the attempt

  // A text file and an empty file both fail as an unrecognized format. Their bytes are read back
  // afterwards to show the attempt wrote nothing.
  for (const QByteArray& content : {QByteArray("just some text\n"), QByteArray()}) {
    const QString file = run.Path(QStringLiteral("other.db"));
    WriteAll(file, content);
    EXPECT_FALSE(dm.OpenDatabase(file));
    EXPECT_TRUE(EarlyExitText1.startsWith(QLatin1String("Error: "))) << EarlyExitText1.toStdString();
    EXPECT_EQ(EarlyExitText2, QLatin1String("Unrecognized database format."));
    EXPECT_EQ(dm.CatalogueDatabase(), nullptr);
    EXPECT_EQ(ReadAll(file), content);  // looked at, never changed
  }
  // Only the last failed open's message is checked in the log.
  EXPECT_TRUE(run.LogLines().last().startsWith(QLatin1String("TDM.OpenDatabase|Error: ")));
}

TEST(CatalogueDatabaseOpenDeathTest, WithoutTheSqliteDriver) {
  // The threadsafe style runs the statement in a newly started process, so no SQL driver plugin
  // has been loaded there yet and the library path change below takes effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose plugins are not loaded yet
  // The child reports through its exit code: 0 only when the open failed and both texts match.
  EXPECT_EXIT(
      {
        TCatalogueRun run;
        WriteAll(run.Path(QStringLiteral("cat.db")), "");  // the file is there; the engine is not
        QCoreApplication::setLibraryPaths({run.Path(QStringLiteral("no-plugins"))});
        const bool opened = run.Start().OpenDatabase(run.Path(QStringLiteral("cat.db")));
        const bool told = EarlyExitText1 == QLatin1String("No database engine is installed!") &&
                          EarlyExitText2 == QLatin1String("Tagwright cannot continue.");
        std::exit(!opened && told ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Column names match in any case, a null column reads as an empty text or 0, and an unknown name
// throws TCatalogueError. RecordCount stays 1 after MoveNext reaches the end.
TEST_F(CatalogueDatabase, QueryResultsReadNullsAsEmptyAndNamesWithoutCase) {
  std::unique_ptr<TQueryResult> result;
  ASSERT_TRUE(OpenTrack(*Db, 4, result));
  EXPECT_EQ(result->RecordCount(), 1);
  EXPECT_EQ(result->FieldText(QStringLiteral("title")), QLatin1String("No file"));
  EXPECT_EQ(result->FieldText(QStringLiteral("Folder")), QString());  // no link: null
  EXPECT_EQ(result->FieldInteger(QStringLiteral("Folder")), 0);
  EXPECT_EQ(result->FieldInt64(QStringLiteral("INDEX")), 1);
  EXPECT_EQ(result->FieldText(QStringLiteral("Genre")), QLatin1String("Rock"));
  EXPECT_THROW(result->FieldText(QStringLiteral("NoSuchColumn")), TCatalogueError);
  result->MoveNext();
  EXPECT_TRUE(result->AtEnd());
  EXPECT_EQ(result->RecordCount(), 1);
}

// Both track queries sort by disc, side and index rather than by insertion order, giving 3, 2, 4,
// 1.
TEST_F(CatalogueDatabase, AnAlbumOverTwoDiscsInDiscSideIndexOrder) {
  std::unique_ptr<TQueryResult> result;
  ASSERT_TRUE(OpenAlbumTrackIDs(*Db, 1, result));
  QList<int> ids;
  for (; !result->AtEnd(); result->MoveNext()) ids << result->FieldInteger(QStringLiteral("TrackID"));
  EXPECT_EQ(ids, (QList<int>{3, 2, 4, 1}));
  EXPECT_EQ(result->RecordCount(), 4);

  ASSERT_TRUE(OpenAlbumTracks(*Db, 1, result));
  QStringList titles;
  for (; !result->AtEnd(); result->MoveNext()) titles << result->FieldText(QStringLiteral("Title"));
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Disc one, first"), QStringLiteral("Disc one, second"),
                                 QStringLiteral("No file"), QStringLiteral("Disc two, first")}));
  // An album with no tracks counts 0 rather than failing.
  EXPECT_EQ(CountAlbumTracks(*Db, 1), 4);
  EXPECT_EQ(CountAlbumTracks(*Db, 2), 0);
  EXPECT_EQ(GetAlbumTitle(*Db, 1), QLatin1String("Two Discs"));
}

// Each routine signals a missing row with its own value: -1 for an album id, false for an open,
// and an empty text for titles, paths and credits.
TEST_F(CatalogueDatabase, MissingTracksAndAlbumsGiveTheFailureValues) {
  std::unique_ptr<TQueryResult> result;
  EXPECT_EQ(GetAlbumIDOfTrack(*Db, 4), 1);
  EXPECT_EQ(GetAlbumIDOfTrack(*Db, 99), -1);
  EXPECT_FALSE(OpenTrack(*Db, 99, result));
  EXPECT_EQ(GetAlbumTitle(*Db, 99), QString());
  // Track 4 exists but has no file link.
  EXPECT_EQ(GetAudioFilePath(*Db, QStringLiteral("D:\\Music"), 4), QString());  // no link
  EXPECT_EQ(GetAudioFilePath(*Db, QStringLiteral("D:\\Music"), 99), QString());
  EXPECT_EQ(GetTrackArtists(*Db, 99, QStringLiteral(",&")), QString());
}

// A relative folder is joined to the base using the base's own separator. A drive-rooted or UNC
// folder is used as stored, and the base is ignored.
TEST_F(CatalogueDatabase, AudioFilePathsFromTheStoredFolders) {
  const QString base = QStringLiteral("D:\\Music");
  EXPECT_EQ(GetAudioFilePath(*Db, base, 1), QLatin1String("D:\\Music\\Rock\\Album\\21.flac"));
  EXPECT_EQ(GetAudioFilePath(*Db, base, 2), QLatin1String("E:\\Other\\12.flac"));
  EXPECT_EQ(GetAudioFilePath(*Db, base, 3), QLatin1String("\\\\server\\share\\11.flac"));
  EXPECT_EQ(GetAudioFilePath(*Db, QStringLiteral("/home/me/Music"), 1), QLatin1String("/home/me/Music/Rock/Album/21.flac"));
}

// Of the album's four tracks one has no link, two are linked outside the music folder and one
// inside it: only that one's file is there.
TEST_F(CatalogueDatabase, TheAlbumsFilesThatExist) {
  const QString music = Run.Path(QStringLiteral("music"));
  const QString present = music + QStringLiteral("/Rock/Album/21.flac");
  ASSERT_TRUE(QDir().mkpath(music + QStringLiteral("/Rock/Album")));
  // With the file absent, the result is empty.
  EXPECT_EQ(ExistingAlbumFiles(*Db, music, 3), QStringList());
  WriteAll(present, "fLaC");
  // Every track of the album yields the same list, even the unlinked one, because only track 1's
  // relative link resolves under the music folder.
  for (int track : {1, 2, 3, 4}) EXPECT_EQ(ExistingAlbumFiles(*Db, music, track), QStringList{present}) << track;
  EXPECT_EQ(ExistingAlbumFiles(*Db, music, 99), QStringList());  // no such track
}

TEST_F(CatalogueDatabase, AnAlbumsTracksAsTheGalleryReadsThem) {
  const QString music = Run.Path(QStringLiteral("music"));
  const QString present = music + QStringLiteral("/Rock/Album/21.flac");  // track 1's file, the only one there
  ASSERT_TRUE(QDir().mkpath(music + QStringLiteral("/Rock/Album")));
  WriteAll(present, "fLaC");
  // most caps how many tracks are read, and stopAfter makes the callback return false once that
  // many have arrived. Either one cuts the same album order 3, 2, 4, 1 short.
  const struct {
    qsizetype most;
    qsizetype stopAfter;  // `take` says to stop after this many
    QList<int> ids;
  } cases[] = {{10, 10, {3, 2, 4, 1}}, {2, 10, {3, 2}}, {10, 1, {3}}};
  for (const auto& c : cases) {
    QList<TCatalogueTrack> seen;
    ReadAlbumTracks(DM->CatalogueFile(), music, 1, c.most, QStringLiteral(",&"), [&](const TCatalogueTrack& track) {
      seen << track;
      // Returning false stops ReadAlbumTracks after this track.
      return seen.size() < c.stopAfter;
    });
    QList<int> ids;
    for (const TCatalogueTrack& track : seen) ids << track.TrackID;
    EXPECT_EQ(ids, c.ids) << c.most << " " << c.stopAfter;
    for (const TCatalogueTrack& track : seen) {
      // Only a track whose file exists is Found; the others come with an empty title and audio
      // file.
      EXPECT_EQ(track.Found, track.TrackID == 1) << track.TrackID;
      if (track.TrackID != 1) {
        EXPECT_TRUE(track.Title.isEmpty() && track.AudioFile.isEmpty()) << track.TrackID;
      }
    }
  }
  const TCatalogueTrack found = CatalogueTrack(*Db, music, 1, QStringLiteral(",&"));
  EXPECT_EQ(found.Title, QLatin1String("Disc two, first"));
  // Track 1's index, 1, comes back as the text "1".
  EXPECT_EQ(found.Number, QLatin1String("1"));
  EXPECT_EQ(found.Artists, QLatin1String("A feat. B & C"));
  EXPECT_EQ(found.AudioFile, present);
  // A missing track gives a track that is not Found rather than a failure.
  EXPECT_FALSE(CatalogueTrack(*Db, music, 99, QStringLiteral(",&")).Found);
}

TEST_F(CatalogueDatabase, ArtistCredits) {
  EXPECT_EQ(GetTrackArtists(*Db, 1, QStringLiteral(",&")), QLatin1String("A feat. B & C"));
  // A track without artists gets an empty credit.
  EXPECT_EQ(GetTrackArtists(*Db, 2, QStringLiteral(",&")), QString());  // no artists

  const auto list = [](std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out << QString::fromUtf8(item);
    return out;
  };
  // The cases cover a plain list, a role heading a run of names, a role on the first name (which
  // starts the credit with a space), a single role, and a run of three credited names whose inner
  // pair takes the first separator.
  const struct {
    QStringList names, roles;
    const char* credit;
  } cases[] = {
      {list({"A", "B", "C"}), list({"", "", ""}), "A, B & C"},
      {list({"A", "B", "C"}), list({"", "feat.", "feat."}), "A feat. B & C"},
      {list({"B", "C", "D"}), list({"feat.", "feat.", ""}), " feat. B & C & D"},
      {list({"B"}), list({"with"}), " with B"},
      {list({"A", "B", "C", "D"}), list({"", "feat.", "feat.", "feat."}), "A feat. B, C & D"},
      {list({"A", "B"}), list({"", ""}), "A & B"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ArtistCredit(c.names, c.roles, QStringLiteral(",&")), QString::fromUtf8(c.credit)) << c.credit;
}

// A value beyond the bound is never read: the query fails with a message that names the bound,
// which the routines' failure values leave in the log; a value just within is read whole.
TEST(CatalogueDatabaseBounds, AValueLargerThanTheBoundIsNotRead) {
  // Titles of exactly the bound, one byte over and far over; only the first may be read back, and
  // in full.
  const qsizetype most = TCatalogueDatabase::kMostValueBytes;
  const struct {
    qsizetype titleBytes;
    bool read;
  } cases[] = {{most, true}, {most + 1, false}, {100 * most, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titleBytes);
    TCatalogueRun run;
    int track = 0;
    {
      // The writer's scope closes before the open, so its file is finished first.
      TCatalogueWriter writer(run.Path(QStringLiteral("cat.db")));
      // Each 't' is one byte in UTF-8, so the length in characters equals the byte count.
      track = writer.AddTrack(writer.AddAlbum(QStringLiteral("A")), QString(c.titleBytes, u't'), QString(), 1, 0, 1);
    }
    ASSERT_TRUE(run.Start().OpenDatabase(run.Path(QStringLiteral("cat.db"))));
    std::unique_ptr<TQueryResult> result;
    // A value over the bound makes OpenTrack return false rather than a cut-short title.
    EXPECT_EQ(OpenTrack(*DM->CatalogueDatabase(), track, result), c.read);
    if (c.read) {
      EXPECT_EQ(result->FieldText(QStringLiteral("Title")).size(), c.titleBytes);
    }
    // The refusal is logged under the routine's name exactly when the value was over the bound.
    const QString refused = QStringLiteral("OpenTrack|The catalogue holds a value larger than the 1 MB Tagwright reads");
    EXPECT_EQ(run.LogLines().contains(refused), !c.read);
  }
}
