#pragma once

#include "DataServer.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <memory>

// The rows of one query, positioned on the first (or at the end when there is none). Null
// values read as "" and 0; a column the rows lack throws TCatalogueError; column names are
// matched without regard to case.
class TQueryResult {
public:
  explicit TQueryResult(QSqlQuery query);

  bool AtEnd() const { return FAtEnd; }
  void MoveNext();
  QString FieldText(const QString& column) const;
  qint32 FieldInteger(const QString& column) const;
  qint64 FieldInt64(const QString& column) const;
  // The rows reached so far: 1 right after opening when there is any, 0 when none.
  int RecordCount() const { return FReached; }

private:
  QVariant Field(const QString& column) const;

  QSqlQuery FQuery;
  bool FAtEnd = true;
  int FReached = 0;
};

// An open catalogue database: an SQLite file read with the catalogue's own SQL texts.
class TCatalogueDatabase {
public:
  // Throws TCatalogueError with the driver's reason when the file is no catalogue.
  explicit TCatalogueDatabase(const QString& fileName);
  ~TCatalogueDatabase();
  TCatalogueDatabase(const TCatalogueDatabase&) = delete;
  TCatalogueDatabase& operator=(const TCatalogueDatabase&) = delete;

  // The engine's version, as the about window shows it: "SQLite 3.40.1".
  QString Version() const;
  // The file, for another connection to it (one per thread).
  QString FileName() const;
  // Runs a query written for the catalogue's original engine; throws TCatalogueError.
  std::unique_ptr<TQueryResult> OpenRecordset(const QString& sql) const;

  static constexpr char kDriver[] = "QSQLITE";
  // The largest value (a text, a row's column) read from the catalogue.
  static constexpr int kMostValueBytes = 1024 * 1024;

private:
  void Release();

  QString FConnection;
};
