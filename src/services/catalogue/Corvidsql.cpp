/*
 * These routines read the catalogue by number: each builds one fixed SQL text in the catalogue's
 * original dialect with the number spliced in, runs it through TCatalogueDatabase::OpenRecordset,
 * and reads the named columns. Most catch TCatalogueError, log it under their own name and return
 * a failure value (-1, false, an empty text or list); CountAlbumTracks lets the error reach its
 * caller. The one-track and album readers build on each other: ExistingAlbumFiles and
 * ReadAlbumTracks walk an album's tracks and look each one up again, and the credit text comes
 * from ArtistCredit over the artist rows.
 */
#include "Corvidsql.h"

#include "DataModule.h"
#include "PathUtilities.h"

namespace {
// The trailing space lets a WHERE clause be appended directly. The LEFT JOINs keep tracks with no
// genre or no file link; their Folder and Filename then read as empty.
const QString kTrackWithLinks =
    QStringLiteral("SELECT Track.*, Genre.Genre, AudioFileLink.Folder, AudioFileLink.Filename FROM (Track LEFT JOIN "
                   "Genre ON Track.PrimaryGenreID = Genre.GenreID) LEFT JOIN AudioFileLink ON Track.TrackID = "
                   "AudioFileLink.TrackID ");

QString N(qint32 number) { return QString::number(number); }

// A routine's failure value hides the reason: the log keeps it.
void LogFailure(const char* routine, const TCatalogueError& e) {
  if (DM) DM->WriteToLog(QLatin1String(routine), e.Message());
}
}  // namespace

// A track with no row gives -1 just like a failed query.
qint32 GetAlbumIDOfTrack(const TCatalogueDatabase& db, qint32 trackId) {
  try {
    const auto result = db.OpenRecordset(QStringLiteral("SELECT AlbumID FROM Track WHERE (((TrackID)=") + N(trackId) +
                                         QStringLiteral("));"));
    return result->AtEnd() ? -1 : result->FieldInteger(QStringLiteral("AlbumID"));
  } catch (const TCatalogueError& e) {
    LogFailure(__func__, e);
    return -1;
  }
}

// Succeeds with zero rows too. On a throw the caller's result is left as it was, because the
// assignment never happens.
bool OpenAlbumTrackIDs(const TCatalogueDatabase& db, qint32 albumId, std::unique_ptr<TQueryResult>& result) {
  try {
    result = db.OpenRecordset(
        QStringLiteral("SELECT Track.TrackID FROM Album INNER JOIN Track ON Album.AlbumID = Track.AlbumID WHERE "
                       "(((Album.AlbumID)=") +
        N(albumId) + QStringLiteral(")) ") + QStringLiteral("ORDER BY Track.DiscNo, Track.Side, Track.Index;"));
    return true;
  } catch (const TCatalogueError& e) {
    LogFailure(__func__, e);
    return false;
  }
}

// Empty when the track has no file link.
QString GetAudioFilePath(const TCatalogueDatabase& db, const QString& audioFolder, qint32 trackId) {
  try {
    const auto result = db.OpenRecordset(QStringLiteral("SELECT * FROM AudioFileLink WHERE (((TrackID)=") + N(trackId) +
                                         QStringLiteral("));"));
    if (result->AtEnd()) return {};
    return BuildAudioFilePath(audioFolder, result->FieldText(QStringLiteral("Folder")),
                              result->FieldText(QStringLiteral("Filename")));
  } catch (const TCatalogueError& e) {
    LogFailure(__func__, e);
    return {};
  }
}

// A failed album lookup passes -1 on to the album query rather than stopping. Only files present
// on disk are listed, in disc, side and index order, and any failure during the walk returns an
// empty list rather than a partial one.
QStringList ExistingAlbumFiles(const TCatalogueDatabase& db, const QString& audioFolder, qint32 trackId) {
  QStringList files;
  std::unique_ptr<TQueryResult> tracks;
  if (!OpenAlbumTrackIDs(db, GetAlbumIDOfTrack(db, trackId), tracks)) return files;
  try {
    for (; !tracks->AtEnd(); tracks->MoveNext()) {
      const QString file = GetAudioFilePath(db, audioFolder, tracks->FieldInteger(QStringLiteral("TrackID")));
      if (FileExists(file)) files << file;
    }
  } catch (const TCatalogueError& e) {
    LogFailure(__func__, e);
    return {};
  }
  return files;
}

bool OpenTrack(const TCatalogueDatabase& db, qint32 trackId, std::unique_ptr<TQueryResult>& result) {
  try {
    result = db.OpenRecordset(kTrackWithLinks + QStringLiteral("WHERE (((Track.TrackID)=") + N(trackId) +
                              QStringLiteral("));"));
    // RecordCount is 1 exactly when the query produced a first row.
    return result->RecordCount() > 0;
  } catch (const TCatalogueError& e) {
    LogFailure(__func__, e);
    return false;
  }
}

bool OpenAlbumTracks(const TCatalogueDatabase& db, qint32 albumId, std::unique_ptr<TQueryResult>& result) {
  try {
    result = db.OpenRecordset(kTrackWithLinks + QStringLiteral("WHERE (((Track.AlbumID)=") + N(albumId) +
                              QStringLiteral("))") + QStringLiteral("ORDER BY Track.DiscNo, Track.Side, Track.Index;"));
    return true;
  } catch (const TCatalogueError& e) {
    LogFailure(__func__, e);
    return false;
  }
}

// No catch here: COUNT(*) always yields one row, so only a failing query or a renamed column can
// throw, and that reaches the caller.
qint32 CountAlbumTracks(const TCatalogueDatabase& db, qint32 albumId) {
  const auto result = db.OpenRecordset(
      QStringLiteral("SELECT COUNT(*) AS [Count] FROM (Track LEFT JOIN Genre ON Track.PrimaryGenreID = Genre.GenreID) "
                     "LEFT JOIN AudioFileLink ON Track.TrackID = AudioFileLink.TrackID WHERE (((Track.AlbumID)=") +
      N(albumId) + QStringLiteral("));"));
  return result->FieldInteger(QStringLiteral("Count"));
}

// The query's TITLE column is found as "Title" because names match without regard to case. With no
// such album the field read throws "No current record.", which comes back as an empty title.
QString GetAlbumTitle(const TCatalogueDatabase& db, qint32 albumId) {
  try {
    const auto result = db.OpenRecordset(QStringLiteral("SELECT TITLE FROM Album WHERE (((AlbumID)=") + N(albumId) +
                                         QStringLiteral("));"));
    return result->FieldText(QStringLiteral("Title"));
  } catch (const TCatalogueError& e) {
    LogFailure(__func__, e);
    return {};
  }
}

// Names and roles are filled in step, one entry per row, so ArtistCredit can pair them by index; a
// row without a role (the LEFT JOIN found none) gives an empty role. A failure part-way returns an
// empty credit, not the names read so far.
QString GetTrackArtists(const TCatalogueDatabase& db, qint32 trackId, const QString& separators) {
  QStringList names, roles;
  try {
    const auto result = db.OpenRecordset(
        QStringLiteral("SELECT ArtistTrackLink.TrackID, ArtistPerson.ArtistPersonID, ArtistPerson.Name, "
                       "ArtistRole.ArtistRole FROM (ArtistTrackLink INNER JOIN ArtistPerson ON "
                       "ArtistTrackLink.ArtistPersonID = ArtistPerson.ArtistPersonID) LEFT JOIN ArtistRole ON "
                       "ArtistTrackLink.RoleID = ArtistRole.ArtistRoleID WHERE (((ArtistTrackLink.TrackID)=") +
        N(trackId) + QStringLiteral("));"));
    for (; !result->AtEnd(); result->MoveNext()) {
      names << result->FieldText(QStringLiteral("Name"));
      roles << result->FieldText(QStringLiteral("ArtistRole"));
    }
  } catch (const TCatalogueError& e) {
    LogFailure(__func__, e);
    return {};
  }
  return ArtistCredit(names, roles, separators);
}

// Found stays false, with only TrackID set, unless the track row exists and its audio file is
// present on disk.
TCatalogueTrack CatalogueTrack(const TCatalogueDatabase& db, const QString& audioFolder, qint32 trackId,
                               const QString& separators) {
  TCatalogueTrack track;
  track.TrackID = trackId;
  std::unique_ptr<TQueryResult> row;
  if (!OpenTrack(db, trackId, row)) return track;
  const QString file = BuildAudioFilePath(audioFolder, row->FieldText(QStringLiteral("Folder")),
                                          row->FieldText(QStringLiteral("Filename")));
  if (!FileExists(file)) return track;
  track.Found = true;
  track.Title = row->FieldText(QStringLiteral("Title"));
  track.Number = QString::number(row->FieldInteger(QStringLiteral("Index")));
  track.Artists = GetTrackArtists(db, trackId, separators);
  track.AudioFile = file;
  return track;
}

// Opens a connection of its own from the file name, so it can run away from the main connection; a
// file that cannot be opened as a catalogue throws out of here. At most 'most' tracks are passed
// to take, and take returning false stops the walk.
void ReadAlbumTracks(const QString& catalogueFile, const QString& audioFolder, qint32 albumId, qsizetype most,
                     const QString& separators, const std::function<bool(const TCatalogueTrack&)>& take) {
  const TCatalogueDatabase db(catalogueFile);
  std::unique_ptr<TQueryResult> rows;
  if (!OpenAlbumTracks(db, albumId, rows)) return;
  for (qsizetype read = 0; !rows->AtEnd() && read < most; rows->MoveNext(), ++read)
    if (!take(CatalogueTrack(db, audioFolder, rows->FieldInteger(QStringLiteral("TrackID")), separators))) return;
}

// Unroled names are listed with the list separator and the last one with the other; a run of
// rows with the same role follows its role word, its names joined the same way.
QString ArtistCredit(const QStringList& names, const QStringList& roles, const QString& separators) {
  // A missing separator character reads as an empty string. The roles list must be at least as
  // long as names, since roles are read at each name's index.
  const QString s1 = separators.mid(0, 1), s2 = separators.mid(1, 1);
  const qsizetype n = names.size();
  QString credit;
  qsizetype next = 0;
  for (qsizetype j = 0; j < n; ++j) {
    // Names already written as part of a role run are skipped.
    if (j < next) continue;
    if (roles.at(j).isEmpty()) {
      // With separators ",&" and no roles, A, B, C give "A", then ", B", then " & C": "A, B & C".
      if (j == 0)
        credit = names.at(0);
      else if (j == n - 1)
        credit += u' ' + s2 + u' ' + names.at(j);
      else
        credit += s1 + u' ' + names.at(j);
      ++next;
      continue;
    }
    // g counts the run of consecutive rows sharing this role, this one included.
    qsizetype g = 1;
    while (j + g < n && roles.at(j + g) == roles.at(j)) ++g;
    // The role word goes before the run's first name only; for names A (no role), B and C (both
    // "feat") and ",&", the run adds " feat B" then " & C", giving "A feat B & C".
    for (qsizetype k = 1; k <= g; ++k) {
      const QString& name = names.at(j + k - 1);
      if (g == 1 || k == 1)
        credit += u' ' + roles.at(j) + u' ' + name;
      else if (k == g)
        credit += u' ' + s2 + u' ' + name;
      else
        credit += s1 + u' ' + name;
    }
    next = j + g;
  }
  return credit;
}
