#pragma once

#include "CatalogueDatabase.h"
#include "CatalogueQueries.h"

#include <QString>
#include <QStringList>
#include <memory>

// The catalogue routines: those the windows call (CatalogueQueries.h) and the rows they read.
// Each sends one fixed SQL text with the number in it and, but CountAlbumTracks, turns every
// failure into its failure value.

// The track's album number; -1 on any failure.
qint32 GetAlbumIDOfTrack(const TCatalogueDatabase& db, qint32 trackId);
// The album's track numbers ("TrackID") by disc, side and index.
bool OpenAlbumTrackIDs(const TCatalogueDatabase& db, qint32 albumId, std::unique_ptr<TQueryResult>& result);
// The track with its genre and audio file link; true when the track exists.
bool OpenTrack(const TCatalogueDatabase& db, qint32 trackId, std::unique_ptr<TQueryResult>& result);
// The album's tracks as OpenTrack gives one, by disc, side and index.
bool OpenAlbumTracks(const TCatalogueDatabase& db, qint32 albumId, std::unique_ptr<TQueryResult>& result);
// The track's artist credit, separators as two characters: the list's and the one before the
// last name (",&" gives "A, B & C"); empty on failure.
QString GetTrackArtists(const TCatalogueDatabase& db, qint32 trackId, const QString& separators);

// The credit from the rows' names and roles (empty: no role), in the order the query gave them.
QString ArtistCredit(const QStringList& names, const QStringList& roles, const QString& separators);
