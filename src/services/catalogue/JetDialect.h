#pragma once

#include <QString>

// The catalogue's SQL texts as SQLite takes them. They were written for the Jet engine, which
// accepts a keyword as a column name after a table name (Track.Index); SQLite needs it quoted.
// Everything else passes unchanged: Jet's [brackets], nested joins and (((conditions))) are
// SQLite's too.
QString SqliteFromJet(const QString& jetSql);
