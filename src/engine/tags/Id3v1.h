#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The ID3v1 block at a file's end (MP3, True Audio) and the genre list it numbers, which ID3v2
// genre frames refer to as "(17)" or "17".

struct TID3v1Fields {
  QString Title, Artist, Album, Year, Comment, Track, Genre;
};

// The fields of a 128-byte block, Latin-1, trailing blanks and zeros cut; the track only for
// ID3v1.1 (a zero byte before it), the genre by its name. Empty for anything else.
TID3v1Fields ParseID3v1(const QByteArray& block);

// The name of genre number `number`, empty past the list.
QString ID3GenreName(int number);
// The number of a genre name (letter case ignored), 255 (none) when it is not in the list.
int ID3GenreNumber(const QString& name);

// A genre frame's values as a reader shows them: "(3)", "3" and "(3)Dance" become "Dance",
// "(80)(2)Country" "Folk" and "Country", "(RX)" "Remix", "(CR)" "Cover", "((text" "(text";
// other texts stay as they are.
QStringList GenresForDisplay(const QStringList& stored);
