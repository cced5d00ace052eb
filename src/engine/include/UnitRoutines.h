#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <initializer_list>

class QIODevice;

// Rounds to the nearest whole number, ties to the even one (0.5 -> 0, 2.5 -> 2).
qint64 RoundHalfEven(double value);

// A text made of parts with one allocation: every file read builds its display texts so, where
// each "+" of two QStrings makes a new one.
QString Joined(std::initializer_list<QStringView> parts);

// Trims code points up to and including the blank at both ends: blanks and control characters.
QString TrimText(const QString& text);
QStringView TrimView(QStringView text);  // the same, without a copy
// A save's test whether the user changed a field: the field as shown and the value given, both
// trimmed as every value is before it is written.
inline bool SameField(const QString& given, const QString& shown) { return TrimText(given) == TrimText(shown); }

// Clock text of a play time: " 4:05", " 1:02:03" (two-character hours or minutes).
QString FormatDuration(float seconds);

// The n-th field (from 1) of text split at separator; empty when there are fewer fields.
QString ExtractField(const QString& text, const QString& separator, int n, bool trim);

// folder + "readcover" + the picture name's own extension, with the image type. False, and both
// outputs emptied, for any kind but JPEG, BMP, GIF and PNG.
bool CoverFileFromExt(const QString& pictureName, const QString& folder, QString& coverFile,
                      QString& imageType);
// The same from a MIME type; the extension is always the canonical one (".jpg", ...).
bool CoverFileFromMime(const QString& mimeType, const QString& folder, QString& coverFile,
                       QString& imageType);
// The registered MIME type for a picture file's extension ("image/jpeg" for .jpg and .jpeg).
QString MimeTypeFromExt(const QString& pictureName);
// The MIME type of image bytes by their first bytes (JPEG, PNG, GIF, BMP, WebP); empty for others.
QString SniffedImageMime(const QByteArray& head);

quint32 SwapBytes32(quint32 value);

// bitCount (up to 25) bits starting at bitPosition, read big-endian. Bytes past the end read as 0.
quint32 ReadBits(QIODevice& stream, qint64 bitPosition, int bitCount);

// The release text from ID3v2.3's year, day-month and hour-minute texts: 2010, 1205 and 0930
// give 2010-05-12T09:30 (as ID3v2.4 writes a time), 2010 and 1205 alone 2010-05-12.
QString BuildReleaseDate(const QString& year, const QString& date, const QString& time = {});

// "Unknown", "Mono", "Stereo", or "<n> channels": the channel mode most formats show.
QString ChannelCountName(int channels);

// The system's temporary folder with a trailing separator.
QString GetTempDirectory();

// Locale-aware numbers: thousands separators as the user's locale has them.
// precision significant digits (never fewer than the integer part has), decimals after the point.
QString FormatNumber(const QLocale& locale, double value, int precision, int decimals);
// A whole number with thousands separators ("%.0n").
QString FormatWhole(const QLocale& locale, double value);
