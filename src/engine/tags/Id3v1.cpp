/*
 * Reads the fixed 128-byte ID3v1 block into text fields and maps ID3 genre numbers to names
 * through one table and back. ParseID3v1 cuts each field at its fixed offset with Field and names
 * the genre byte through ID3GenreName. GenresForDisplay passes each stored ID3v2 genre value
 * through ResolveGenre, which reads leading parenthesised references and then the trailing text.
 * ID3GenreNumber builds its name index from the same table on its first call.
 */
#include "Id3v1.h"

#include <QHash>

namespace {
// Indexed by genre number: position i names number i, so entries can only be appended, never
// reordered or removed.
const char* const kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
    "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
    "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
    "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alt. Rock",
    "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
    "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebop",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson",
    "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap",
    "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop", "Abstract", "Art Rock", "Baroque", "Bhangra", "Big Beat",
    "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro", "Electroclash", "Emo",
    "Experimental", "Garage", "Global", "IDM", "Illbient", "Industro-Goth", "Jam Band", "Krautrock", "Leftfield",
    "Lounge", "Math Rock", "New Romantic", "Nu-Breakz", "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze",
    "Space Rock", "Trop Rock", "World Music", "Neoclassical", "Audiobook", "Audio Theatre", "Neue Deutsche Welle",
    "Podcast", "Indie Rock", "G-Funk", "Dubstep", "Garage Rock", "Psybient"};
constexpr int kGenreCount = int(std::size(kGenres));

// A fixed-width field: the text stops at its first zero byte, so the padding after it is dropped,
// and surrounding whitespace goes too; a field of all zeros gives an empty string.
QString Field(const QByteArray& block, int offset, int length) {
  QByteArray bytes = block.mid(offset, length);
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return QString::fromLatin1(bytes).trimmed();
}

// A whole-number text, or -1.
int Number(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  // Only text that starts with a digit counts, so "+5", " 5" and "" give -1 while "17" gives 17;
  // -1 names no genre.
  return ok && !text.isEmpty() && text.at(0).isDigit() ? value : -1;
}

// One stored genre value, its references resolved: "(80)(2)Country" gives every genre named,
// "Folk" and "Country", a refinement the same as a name only once ("(3)Dance": "Dance").
QStringList ResolveGenre(const QString& stored) {
  QStringList names;
  qsizetype pos = 0;
  while (pos < stored.size() && stored.at(pos) == u'(') {
    if (stored.mid(pos, 2) == QLatin1String("((")) break;  // an escaped "(" starts plain text
    const qsizetype close = stored.indexOf(u')', pos);
    if (close < 0) break;
    const QString reference = stored.mid(pos + 1, close - pos - 1);
    if (reference == QLatin1String("RX")) names << QStringLiteral("Remix");
    else if (reference == QLatin1String("CR")) names << QStringLiteral("Cover");
    else if (const QString name = ID3GenreName(Number(reference)); !name.isEmpty()) names << name;
    else break;
    pos = close + 1;
  }
  QString rest = stored.mid(pos);
  if (rest.startsWith(QLatin1String("(("))) rest.remove(0, 1);
  // No reference was read, so the whole value is either a bare number ("17" gives "Rock") or plain
  // text returned as it stands.
  if (pos == 0) {
    const QString name = ID3GenreName(Number(rest));
    return {name.isEmpty() ? rest : name};
  }
  // The trailing text is added only when it differs from every name so far; the comparison is
  // case-sensitive.
  if (!rest.isEmpty() && !names.contains(rest)) names << rest;
  return names;
}
}  // namespace

TID3v1Fields ParseID3v1(const QByteArray& block) {
  TID3v1Fields fields;
  // Any other size, or a block not starting with "TAG", leaves every field empty.
  if (block.size() != 128 || !block.startsWith("TAG")) return fields;
  fields.Title = Field(block, 3, 30);
  fields.Artist = Field(block, 33, 30);
  fields.Album = Field(block, 63, 30);
  fields.Year = Field(block, 93, 4);
  // ID3v1.1 marks a track by a zero at byte 125 and a nonzero byte 126, so track 0 is read as a
  // 30-byte comment instead.
  const bool v11 = block.at(125) == '\0' && block.at(126) != '\0';
  fields.Comment = Field(block, 97, v11 ? 28 : 30);
  if (v11) fields.Track = QString::number(uchar(block.at(126)));
  // The byte is taken unsigned, 0 to 255; a number past the table, such as 255, leaves Genre
  // empty.
  fields.Genre = ID3GenreName(uchar(block.at(127)));
  return fields;
}

QString ID3GenreName(int number) {
  return number >= 0 && number < kGenreCount ? QString::fromLatin1(kGenres[number]) : QString();
}

int ID3GenreNumber(const QString& name) {
  static const QHash<QString, int> numbers = [] {
    QHash<QString, int> all;
    // Keys are lowercased so that lookups ignore letter case.
    for (int i = 0; i < kGenreCount; ++i) all.insert(QString::fromLatin1(kGenres[i]).toLower(), i);
    return all;
  }();
  return numbers.value(name.toLower(), 255);
}

QStringList GenresForDisplay(const QStringList& stored) {
  QStringList shown;
  // Each value expands to one or more names; names repeated across values are not merged.
  for (const QString& value : stored) shown << ResolveGenre(value);
  return shown;
}
