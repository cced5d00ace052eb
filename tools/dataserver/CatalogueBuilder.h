#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

struct TBuiltCatalogue {
  int Albums = 0, Tracks = 0;
  int FirstAlbumId = 0, FirstTrackId = 0;
  QStringList Unreadable;  // audio files whose tags could not be read, with the reason
};

// A catalogue from a music folder: one album per folder that holds audio files, its tracks with
// title, genre, disc and index from their tags and artists split into persons with a role, each
// linked to its file by a folder relative to the music folder (the default audio folder).
TBuiltCatalogue BuildCatalogueFromFolder(const QString& catalogueFile, const QString& musicFolder);

// "A, B & C feat. D & E" as persons and roles: A, B and C without one, D and E with "feat.".
QList<std::pair<QString, QString>> SplitArtists(const QString& credit);
