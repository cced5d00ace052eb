/*
 * Rewrites the catalogue's Jet SQL for SQLite in one left-to-right pass. Text inside '...', "..."
 * or [...] is copied as it stands, and a word right after a dot is wrapped in double quotes when
 * it is one of the listed keywords, compared without regard to case.
 */
#include "JetDialect.h"

#include <QSet>

namespace {
// Keywords the catalogue uses as column names.
bool IsKeyword(const QString& word) {
  static const QSet<QString> keywords = {QStringLiteral("INDEX"), QStringLiteral("ORDER"), QStringLiteral("GROUP"),
                                         QStringLiteral("KEY"),   QStringLiteral("TABLE"), QStringLiteral("DEFAULT"),
                                         QStringLiteral("SELECT"), QStringLiteral("WHERE"), QStringLiteral("FROM")};
  return keywords.contains(word.toUpper());
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
}  // namespace

QString SqliteFromJet(const QString& jetSql) {
  QString out;
  out.reserve(jetSql.size() + 8);
  // Holds the closing character of the open quote (']' for '['); null outside any quote.
  QChar quote;  // inside '...', "..." or [...]
  for (qsizetype i = 0; i < jetSql.size();) {
    const QChar c = jetSql.at(i);
    if (!quote.isNull()) {
      out += c;
      if (c == quote) quote = QChar();
      ++i;
    } else if (c == u'\'' || c == u'"' || c == u'[') {
      quote = c == u'[' ? QChar(u']') : c;
      out += c;
      ++i;
    } else if (c == u'.' && i + 1 < jetSql.size() && IsWordChar(jetSql.at(i + 1))) {
      qsizetype end = i + 1;
      while (end < jetSql.size() && IsWordChar(jetSql.at(end))) ++end;
      const QString word = jetSql.mid(i + 1, end - i - 1);
      out += u'.';
      out += IsKeyword(word) ? u'"' + word + u'"' : word;
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}
