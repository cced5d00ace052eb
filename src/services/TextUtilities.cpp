/*
 * Provides stateless text helpers. They split text at a delimiter, pack dotted versions into one
 * integer and back, add quotes, and read database and address values.
 */
#include "TextUtilities.h"

#include "UnitRoutines.h"

QString GetStringPart(const QString& text, const QString& delimiter, int index, bool trim) {
  // An index outside 1 to 255 gives an empty part without splitting.
  if (index < 1 || index > 255) return {};
  return ExtractField(text, delimiter, index, trim);
}

int CountStringParts(const QString& text, const QString& delimiter) {
  if (text.isEmpty() || delimiter.isEmpty()) return 1;
  // Example: "a,b," with "," counts 3.
  return int(text.count(delimiter)) + 1;
}

qint32 VersionToNumber(const QString& version) {
  constexpr qint64 kFactors[4] = {1000000, 10000, 100, 1};
  qint64 packed = 0;
  for (int part = 0; part < 4; ++part)
    packed += GetStringPart(version, QStringLiteral("."), part + 1, true).toInt() * kFactors[part];
  return qint32(packed);
}

QString VersionToText(qint32 packed, int parts) {
  // Zero-padding to eight digits fixes the last six as b, c and d. For example, 3010005 becomes
  // "03010005", which reads as 3, 1, 0 and 5.
  const QString digits = QStringLiteral("%1").arg(packed, 8, 10, QLatin1Char('0'));
  const qsizetype lead = digits.size() - 6;  // the major number may have more than two digits
  const int a = digits.left(lead).toInt(), b = digits.mid(lead, 2).toInt(), c = digits.mid(lead + 2, 2).toInt(),
            d = digits.mid(lead + 4, 2).toInt();
  const QString pieceB = u'.' + QString::number(b);
  const QString pieceC = c ? u'.' + QString::number(c) : QString();
  const QString pieceD = d ? u'.' + QString::number(d) : QString();
  switch (parts) {
    case 1: return QString::number(a);
    case 2: return QString::number(a) + pieceB;
    case 3: return QString::number(a) + pieceB + pieceC;
    default: return QString::number(a) + pieceB + pieceC + pieceD;
  }
}

QString AddQuotes(const QString& text, const QString& quote) {
  const QString q = quote.isEmpty() ? QStringLiteral("\"") : quote;
  // Each end is added only when missing, so a text that already opens with the quote gets only the
  // closing one.
  QString result = text.startsWith(q) ? text : q + text;
  if (!result.endsWith(q)) result += q;
  return result;
}

QString VariantToText(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

// With no "/", lastIndexOf gives -1, so mid starts at 0 and the whole text is returned.
QString FileNameFromURL(const QString& url) { return url.mid(url.lastIndexOf(u'/') + 1); }
