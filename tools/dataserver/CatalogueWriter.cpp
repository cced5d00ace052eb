/*
 * Creates and fills a SQLite catalogue through Qt SQL under a connection name of its own. The
 * constructor refuses any file other than an earlier catalogue or an empty file, removes it,
 * creates the tables and indexes, and opens a transaction; the Add and Link methods insert through
 * Insert, with IdOf reusing or adding a named genre, person or role row. Commit commits and opens
 * the next transaction, and the destructor commits what is pending before closing and removing the
 * connection. Every SQL failure goes through Fail as std::runtime_error.
 */
#include "CatalogueWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <stdexcept>

namespace {
// Genre, person and role names are UNIQUE, so IdOf finds at most one row per name; AudioFileLink
// keys on TrackID, one file per track; Index is quoted because it is an SQL keyword.
const char* const kSchema[] = {
    "CREATE TABLE Album (AlbumID INTEGER PRIMARY KEY, Title TEXT NOT NULL)",
    "CREATE TABLE Genre (GenreID INTEGER PRIMARY KEY, Genre TEXT NOT NULL UNIQUE)",
    "CREATE TABLE Track (TrackID INTEGER PRIMARY KEY, AlbumID INTEGER NOT NULL REFERENCES Album, "
    "PrimaryGenreID INTEGER REFERENCES Genre, DiscNo INTEGER NOT NULL DEFAULT 1, Side INTEGER NOT NULL DEFAULT 0, "
    "\"Index\" INTEGER NOT NULL DEFAULT 0, Title TEXT NOT NULL)",
    "CREATE TABLE AudioFileLink (TrackID INTEGER PRIMARY KEY REFERENCES Track, Folder TEXT, Filename TEXT)",
    "CREATE TABLE ArtistPerson (ArtistPersonID INTEGER PRIMARY KEY, Name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE ArtistRole (ArtistRoleID INTEGER PRIMARY KEY, ArtistRole TEXT NOT NULL UNIQUE)",
    "CREATE TABLE ArtistTrackLink (TrackID INTEGER NOT NULL REFERENCES Track, "
    "ArtistPersonID INTEGER NOT NULL REFERENCES ArtistPerson, RoleID INTEGER REFERENCES ArtistRole, "
    "Position INTEGER PRIMARY KEY)",
    "CREATE INDEX TrackByAlbum ON Track (AlbumID, DiscNo, Side, \"Index\")",
    "CREATE INDEX ArtistsByTrack ON ArtistTrackLink (TrackID)",
};

[[noreturn]] void Fail(const QSqlError& error) { throw std::runtime_error(error.text().toStdString()); }

// Whether a file holds the catalogue's tables, opened read-only under its own connection.
bool HasCatalogueTables(const QString& fileName, const QString& connection) {
  // The inner scope ends db and the query before removeDatabase, which expects no handle to the
  // connection to be left.
  bool found = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(fileName);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (db.open()) {
      QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                     "name IN ('Album', 'Track', 'AudioFileLink')"),
                      db);
      // The file counts as a catalogue only when all three tables are there.
      found = query.next() && query.value(0).toInt() == 3;
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(connection);
  return found;
}

// A build replaces nothing but an earlier catalogue (or an empty file): any other file given
// by mistake is left as it is.
void CheckReplaceable(const QString& fileName, const QString& connection) {
  const QFileInfo info(fileName);
  // A missing path is fine, but a broken symlink is not: it goes on and is refused below.
  if (!info.exists() && !info.isSymLink()) return;
  if (info.isFile() && info.size() == 0) return;
  QFile file(fileName);
  // A file whose first 16 bytes are not the SQLite header, or a folder, is refused without being
  // opened as a database.
  const bool sqlite = info.isFile() && file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16);
  file.close();
  // The check uses its own connection name, so it never collides with the writer's.
  if (!sqlite || !HasCatalogueTables(fileName, connection + QStringLiteral("-check")))
    throw std::runtime_error(QStringLiteral("\"%1\" is not a catalogue; it is left as it is").arg(fileName).toStdString());
}
}  // namespace

TCatalogueWriter::TCatalogueWriter(const QString& fileName) {
  // The shared counter gives each writer a name of its own ("catalogue-writer-1", "-2", ...), so
  // two writers never share a connection.
  static std::atomic<int> counter{0};
  FConnection = QStringLiteral("catalogue-writer-%1").arg(++counter);
  // The check comes before the removal, so a refused file is never deleted.
  CheckReplaceable(fileName, FConnection);
  QFile::remove(fileName);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
  db.setDatabaseName(fileName);
  if (!db.open()) Fail(db.lastError());
  QSqlQuery query(db);
  for (const char* statement : kSchema)
    if (!query.exec(QLatin1String(statement))) Fail(query.lastError());
  // Every insert from here until Commit or the destructor belongs to this transaction.
  db.transaction();
}

TCatalogueWriter::~TCatalogueWriter() {
  {
    // The handle is only fetched, not opened again; the destructor commits whatever was inserted
    // since the last Commit.
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    db.commit();
    db.close();
  }
  QSqlDatabase::removeDatabase(FConnection);
}

void TCatalogueWriter::Commit() {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  // After a successful commit a new transaction starts, so later inserts are batched again.
  if (!db.commit()) Fail(db.lastError());
  db.transaction();
}

// Values bind by position in the order given; the returned id is SQLite's id for the new row.
qint64 TCatalogueWriter::Insert(const QString& sql, const QVariantList& values) {
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  if (!query.prepare(sql)) Fail(query.lastError());
  for (const QVariant& value : values) query.addBindValue(value);
  if (!query.exec()) Fail(query.lastError());
  return query.lastInsertId().toLongLong();
}

// Table and column names are formatted into the SQL, so only the fixed names used here belong
// there; the name itself is bound. A found row's id is returned, otherwise a new row is inserted.
int TCatalogueWriter::IdOf(const QString& table, const QString& idColumn, const QString& nameColumn, const QString& name) {
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(idColumn, table, nameColumn));
  query.addBindValue(name);
  if (!query.exec()) Fail(query.lastError());
  if (query.next()) return query.value(0).toInt();
  return int(Insert(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, nameColumn), {name}));
}

int TCatalogueWriter::AddAlbum(const QString& title) {
  // COALESCE stores an empty title wherever the bound value is NULL, keeping Title NOT NULL
  // satisfied.
  return int(Insert(QStringLiteral("INSERT INTO Album (Title) VALUES (COALESCE(?, ''))"), {title}));
}

int TCatalogueWriter::AddTrack(int albumId, const QString& title, const QString& genre, int disc, int side, int index) {
  // An empty genre binds a null Int, leaving PrimaryGenreID NULL; any other genre is looked up or
  // added.
  const QVariant genreId = genre.isEmpty() ? QVariant(QMetaType(QMetaType::Int))
                                           : QVariant(IdOf(QStringLiteral("Genre"), QStringLiteral("GenreID"), QStringLiteral("Genre"), genre));
  return int(Insert(QStringLiteral("INSERT INTO Track (AlbumID, PrimaryGenreID, DiscNo, Side, \"Index\", Title) "
                                   "VALUES (?, ?, ?, ?, ?, COALESCE(?, ''))"),
                    {albumId, genreId, disc, side, index, title}));
}

void TCatalogueWriter::LinkAudioFile(int trackId, const QString& folder, const QString& fileName) {
  Insert(QStringLiteral("INSERT INTO AudioFileLink (TrackID, Folder, Filename) VALUES (?, ?, ?)"), {trackId, folder, fileName});
}

void TCatalogueWriter::AddArtist(int trackId, const QString& name, const QString& role) {
  const int person = IdOf(QStringLiteral("ArtistPerson"), QStringLiteral("ArtistPersonID"), QStringLiteral("Name"), name);
  // As with genres, an empty role leaves RoleID NULL.
  const QVariant roleId = role.isEmpty() ? QVariant(QMetaType(QMetaType::Int))
                                         : QVariant(IdOf(QStringLiteral("ArtistRole"), QStringLiteral("ArtistRoleID"),
                                                         QStringLiteral("ArtistRole"), role));
  // Position is left out, so SQLite assigns the next row id, which keeps a track's artists in the
  // order they were added.
  Insert(QStringLiteral("INSERT INTO ArtistTrackLink (TrackID, ArtistPersonID, RoleID) VALUES (?, ?, ?)"),
         {trackId, person, roleId});
}
