#pragma once

#include <QSqlDatabase>
#include <QString>

// Makes and fills a catalogue file with the tables and columns the catalogue program keeps
// (Album, Track, Genre, AudioFileLink, ArtistTrackLink, ArtistPerson, ArtistRole). Every
// failure throws std::runtime_error with SQLite's reason.
class TCatalogueWriter {
public:
  // A new, empty catalogue; an existing catalogue (or empty file) is replaced, any other file
  // refused.
  explicit TCatalogueWriter(const QString& fileName);
  ~TCatalogueWriter();
  TCatalogueWriter(const TCatalogueWriter&) = delete;
  TCatalogueWriter& operator=(const TCatalogueWriter&) = delete;

  int AddAlbum(const QString& title);
  // genre: empty for none; disc, side and index order the album's tracks.
  int AddTrack(int albumId, const QString& title, const QString& genre, int disc, int side, int index);
  void LinkAudioFile(int trackId, const QString& folder, const QString& fileName);
  // role: empty for a main artist, else the word before the name ("feat.").
  void AddArtist(int trackId, const QString& name, const QString& role);
  // Everything so far in one transaction: it reaches the file now.
  void Commit();

private:
  int IdOf(const QString& table, const QString& idColumn, const QString& nameColumn, const QString& name);
  qint64 Insert(const QString& sql, const QVariantList& values);

  QString FConnection;
};
