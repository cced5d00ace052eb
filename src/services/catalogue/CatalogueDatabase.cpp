// The catalogue database: TDM.OpenDatabase and CloseDatabase, the query results the windows
// walk, and the SQLite file behind them.
#include "CatalogueDatabase.h"

#include "DataModule.h"
#include "JetDialect.h"
#include "PathUtilities.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <atomic>
#include <sqlite3.h>

namespace {
// SQLite's "too big" code comes back as text in the native error code, so it is compared as a
// string. The message gives the bound in whole megabytes: 1024 * 1024 bytes / (1024 * 1024) reads
// "1 MB". Any other error uses the engine's own text, or Qt's combined text when the engine gave
// none.
QString Reason(const QSqlError& error) {
  if (error.nativeErrorCode() == QString::number(SQLITE_TOOBIG))
    return QStringLiteral("The catalogue holds a value larger than the %1 MB Tagwright reads")
        .arg(TCatalogueDatabase::kMostValueBytes / (1024 * 1024));
  return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// A row SQLite refused to hand over (a value beyond the bound, say): the reason, else empty.
QString FetchFailure(const QSqlQuery& query) {
  // A false next() means either the end of the rows or a refused row; only a valid lastError tells
  // the two apart.
  const QSqlError error = query.lastError();
  return error.isValid() ? Reason(error) : QString();
}
}  // namespace

// The first fetch happens here, so AtEnd and RecordCount are right from the start. Zero rows is
// not an error, but a first row SQLite refused throws, so no half-read result is ever returned.
TQueryResult::TQueryResult(QSqlQuery query) : FQuery(std::move(query)) {
  FAtEnd = !FQuery.next();
  FReached = FAtEnd ? 0 : 1;
  if (const QString failure = FetchFailure(FQuery); FAtEnd && !failure.isEmpty()) throw TCatalogueError(failure);
}

// Does nothing once at the end. A row refused part-way ends the walk as if the rows were done,
// without throwing, so callers' loops simply stop early; DM is checked because a result can
// outlive or precede the data module.
void TQueryResult::MoveNext() {
  if (FAtEnd) return;
  FAtEnd = !FQuery.next();
  if (!FAtEnd) ++FReached;
  // The rows end there; the reason goes to the log.
  if (const QString failure = FetchFailure(FQuery); FAtEnd && !failure.isEmpty() && DM)
    DM->WriteToLog(QStringLiteral("TQueryResult.MoveNext"), failure);
}

// The column is looked up before the end is checked, so a misspelt column throws even on an empty
// result, while a known column at the end throws "No current record." The first column whose name
// matches wins.
QVariant TQueryResult::Field(const QString& column) const {
  const QSqlRecord record = FQuery.record();
  for (int i = 0; i < record.count(); ++i)
    if (record.fieldName(i).compare(column, Qt::CaseInsensitive) == 0) {
      if (FAtEnd) throw TCatalogueError(QStringLiteral("No current record."));
      return FQuery.value(i);
    }
  throw TCatalogueError(QStringLiteral("Item not found in this collection: %1").arg(column));
}

QString TQueryResult::FieldText(const QString& column) const {
  const QVariant value = Field(column);
  return value.isNull() ? QString() : value.toString();
}

qint32 TQueryResult::FieldInteger(const QString& column) const {
  const QVariant value = Field(column);
  return value.isNull() ? 0 : value.toInt();
}

qint64 TQueryResult::FieldInt64(const QString& column) const {
  const QVariant value = Field(column);
  return value.isNull() ? 0 : value.toLongLong();
}

namespace {
// Qt keys connections by name, so each TCatalogueDatabase needs its own; the atomic counter keeps
// names distinct when objects are made on several threads.
QString NewConnectionName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("catalogue-%1").arg(++counter);
}

// SQLite refuses to read a longer value, so a hostile catalogue's huge text is never held.
void BoundValues(const QSqlDatabase& db) {
  const QVariant handle = db.driver()->handle();
  // Only the SQLite driver's handle can be bounded; any other driver, or a null handle, is left as
  // it is.
  if (qstrcmp(handle.typeName(), "sqlite3*") != 0) return;
  if (sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData()))
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, TCatalogueDatabase::kMostValueBytes);
}
}  // namespace

// The QSqlDatabase copy lives in its own block so it is gone before Release removes the
// connection, which Qt expects to be unused at removal. A throwing constructor runs no destructor,
// so Release is called by hand before the throw.
TCatalogueDatabase::TCatalogueDatabase(const QString& fileName) : FConnection(NewConnectionName()) {
  QString failure;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(kDriver), FConnection);
    db.setDatabaseName(fileName);
    if (!db.open()) {
      failure = Reason(db.lastError());
    } else {
      BoundValues(db);
      // SQLite opens any file; a catalogue is one that has the tracks table.
      QSqlQuery probe(db);
      if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM Track"))) failure = Reason(probe.lastError());
    }
  }
  if (failure.isEmpty()) return;
  Release();
  throw TCatalogueError(failure);
}

TCatalogueDatabase::~TCatalogueDatabase() { Release(); }

void TCatalogueDatabase::Release() {
  {
    // Passing false looks the connection up without reopening it.
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(FConnection);
}

QString TCatalogueDatabase::Version() const {
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  return query.exec(QStringLiteral("SELECT sqlite_version()")) && query.next()
             ? QStringLiteral("SQLite ") + query.value(0).toString()
             : QStringLiteral("SQLite");
}

QString TCatalogueDatabase::FileName() const { return QSqlDatabase::database(FConnection, false).databaseName(); }

// Forward-only keeps Qt from caching rows already walked. The result refers to this connection by
// name, so the database must outlive every result it hands out.
std::unique_ptr<TQueryResult> TCatalogueDatabase::OpenRecordset(const QString& sql) const {
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.setForwardOnly(true);
  if (!query.exec(SqliteFromJet(sql))) throw TCatalogueError(Reason(query.lastError()));
  return std::make_unique<TQueryResult>(std::move(query));
}

namespace {
const QString kOpenProName = QStringLiteral("TDM.OpenDatabase");

bool OpenFailed(const QString& text1, const QString& text2) { return DM->EarlyExitFailure(kOpenProName, text1, text2); }
}  // namespace

QString TDM::CatalogueFile() const { return FDatabase ? FDatabase->FileName() : QString(); }

// The checks go from cheapest to costliest: file, driver, then opening and probing the file.
bool TDM::OpenDatabase(const QString& dbName) {
  if (!FileExists(dbName))
    return OpenFailed(QStringLiteral("Database: \"") + dbName + QStringLiteral("\" does not exist!"),
                      QStringLiteral("Please select a correct database."));
  if (!QSqlDatabase::isDriverAvailable(QLatin1String(TCatalogueDatabase::kDriver)))
    return OpenFailed(QStringLiteral("No database engine is installed!"), APPinformation.Name + QStringLiteral(" cannot continue."));
  try {
    FDatabase = std::make_unique<TCatalogueDatabase>(dbName);
  } catch (const TCatalogueError& e) {
    // A failed make_unique leaves any earlier database in place; the reset drops it too, so after
    // a failure no catalogue is open.
    FDatabase.reset();
    return OpenFailed(QStringLiteral("Error: ") + e.Message(), QStringLiteral("Unrecognized database format."));
  }
  APPinformation.JetVersion = FDatabase->Version();
  WriteToLog(kOpenProName, dbName + QStringLiteral(" is now open"));
  return true;
}

bool TDM::CloseDatabase() {
  // Also returns true when no database was open.
  FDatabase.reset();
  WriteToLog(QStringLiteral("TDM.CloseDatabase"), QStringLiteral("Database is now closed"));
  return true;
}
