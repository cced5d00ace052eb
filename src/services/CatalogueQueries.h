#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

// The catalogue as the windows see it: the open database (TDM::CatalogueDatabase) is only named
// here, and each query hands back plain values. Its SQL, Qt SQL and the bus stay inside the
// services (catalogue/).
class TCatalogueDatabase;

// A failed call to the catalogue program or the catalogue, with the reason the bus, the server
// or the database gave.
class TCatalogueError : public std::exception {
public:
  explicit TCatalogueError(QString message) : FMessage(std::move(message)) {}
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return "TCatalogueError"; }

private:
  QString FMessage;
};

// The track's audio file from its link; empty when it has none or on failure.
QString GetAudioFilePath(const TCatalogueDatabase& db, const QString& audioFolder, qint32 trackId);
// The audio files of the track's album that exist, in the album's order (by disc, side and
// index); empty on failure.
QStringList ExistingAlbumFiles(const TCatalogueDatabase& db, const QString& audioFolder, qint32 trackId);
// The number of the album's track rows; a failure throws TCatalogueError.
qint32 CountAlbumTracks(const TCatalogueDatabase& db, qint32 albumId);
// The album's title; empty on failure.
QString GetAlbumTitle(const TCatalogueDatabase& db, qint32 albumId);

// The catalogue's side of a track: its title, number and artist credit (separators as
// GetTrackArtists takes them), and its audio file. Found is false, and the rest empty, when the
// track or its audio file is missing.
struct TCatalogueTrack {
  qint32 TrackID = 0;
  bool Found = false;
  QString Title, Number, Artists, AudioFile;
};
TCatalogueTrack CatalogueTrack(const TCatalogueDatabase& db, const QString& audioFolder, qint32 trackId,
                               const QString& separators);
// The album's first `most` tracks in its order, each as CatalogueTrack gives it, read through a
// connection of its own to the catalogue file (one per thread); `take` gets them one by one and
// returns false to stop. Throws TCatalogueError when the catalogue cannot be read.
void ReadAlbumTracks(const QString& catalogueFile, const QString& audioFolder, qint32 albumId, qsizetype most,
                     const QString& separators, const std::function<bool(const TCatalogueTrack&)>& take);

// The run's catalogue (the data module's): the open database, none until OpenDatabase succeeds;
// its file, empty when none is open. The link and the database are opened and closed by the
// main window, as TDM::ConnectToDataServer, TDM::OpenDatabase, TDM::EarlyExitFailure and
// TDM::CloseDatabase describe.
const TCatalogueDatabase* CatalogueDatabase();
QString CatalogueFile();
bool ConnectToDataServer(int how);
bool OpenDatabase(const QString& dbName);
bool CloseDatabase();
bool EarlyExitFailure(const QString& proName, const QString& text1, const QString& text2);
