#pragma once

#include <QString>
#include <QVariant>

// Text and version routines without state.

// The index-th part (1 to 255) of text split at delimiter; empty when there are fewer parts.
QString GetStringPart(const QString& text, const QString& delimiter, int index, bool trim);
// 1 for an empty text; otherwise one more than the delimiters found (a trailing one counts).
int CountStringParts(const QString& text, const QString& delimiter);

// a.b.c.d packed as a*1000000 + b*10000 + c*100 + d; missing or non-numeric parts count as 0.
qint32 VersionToNumber(const QString& version);
// The dotted text of a packed version with 1 to 4 parts; a zero third or fourth number is left
// out (3.1.0.5 with four parts gives 3.1.5).
QString VersionToText(qint32 packed, int parts);

// The text enclosed in quote (a double quotation mark when quote is empty), adding only what is
// missing at either end.
QString AddQuotes(const QString& text, const QString& quote = QString());
// A database value's text; empty for null.
QString VariantToText(const QVariant& value);
// What follows the last "/" of an address; the whole text when there is none.
QString FileNameFromURL(const QString& url);
