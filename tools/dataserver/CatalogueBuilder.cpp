/*
 * Turns a music folder into a catalogue: audio files are found recursively and grouped by folder,
 * their tags are read, and each folder with a readable track becomes an album with its tracks,
 * file links and artists, written through TCatalogueWriter. Files whose tags cannot be read are
 * collected with their reason instead of stopping the build. The counts and the first album and
 * track ids are returned, and the writer is committed once after the last folder.
 */
#include "CatalogueBuilder.h"

#include "AudioFormatID.h"
#include "CatalogueWriter.h"
#include "TagItem.h"
#include "TagService.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <stdexcept>

namespace {
// The leading number of "2/3" or "07".
int LeadingNumber(const QString& text, int fallback) {
  // "2/3" gives 2 and "07" gives 7; empty, non-numeric, zero or negative text gives fallback.
  bool ok = false;
  const int number = text.section(u'/', 0, 0).trimmed().toInt(&ok);
  return ok && number > 0 ? number : fallback;
}

QStringList Names(const QString& group) {
  QStringList names;
  // Splits on a comma, an ampersand with whitespace on each side, or a semicolon: "A, B & C" gives
  // A, B, C, while "Rock&Roll" stays whole; blank parts are dropped.
  for (const QString& part : group.split(QRegularExpression(QStringLiteral(",|\\s&\\s|;")), Qt::SkipEmptyParts))
    if (!part.trimmed().isEmpty()) names << part.trimmed();
  return names;
}

// The audio files of each folder under root, folders and files in natural order.
QMap<QString, QStringList> AudioFilesByFolder(const QString& root) {
  QMap<QString, QStringList> folders;
  // Files are kept only where AudioFormatFromExt gives a non-zero format; keys are absolute folder
  // paths, so folders come in the map's key order.
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo file(it.next());
    if (AudioFormatFromExt(file.fileName()) != 0) folders[file.absolutePath()] << file.absoluteFilePath();
  }
  QCollator natural;
  // Numeric mode puts "2.mp3" before "10.mp3" within a folder.
  natural.setNumericMode(true);
  for (QStringList& files : folders) std::sort(files.begin(), files.end(), natural);
  return folders;
}
}  // namespace

QList<std::pair<QString, QString>> SplitArtists(const QString& credit) {
  // A role word counts only with whitespace on both sides and in any case; the role is kept as
  // written in the credit.
  static const QRegularExpression role(QStringLiteral("\\s+(feat\\.|ft\\.|featuring|with|vs\\.)\\s+"),
                                       QRegularExpression::CaseInsensitiveOption);
  QList<std::pair<QString, QString>> persons;
  QString current;  // the role of the group being read; none for the first
  qsizetype from = 0;
  // Adds every name between from and to with the role that was read before that stretch.
  auto addGroup = [&](qsizetype to) {
    for (const QString& name : Names(credit.mid(from, to - from))) persons.append({name, current});
  };
  // Each match ends the group before it; for "A & B feat. C" the loop adds A and B with no role,
  // and the final addGroup adds C with "feat.".
  for (auto match = role.globalMatch(credit); match.hasNext();) {
    const auto m = match.next();
    addGroup(m.capturedStart());
    current = m.captured(1);
    from = m.capturedEnd();
  }
  addGroup(credit.size());
  return persons;
}

TBuiltCatalogue BuildCatalogueFromFolder(const QString& catalogueFile, const QString& musicFolder) {
  // A folder that is not there would replace the catalogue with an empty one.
  if (const QFileInfo music(musicFolder); !music.isDir())
    throw std::runtime_error(QStringLiteral("the music folder \"%1\" %2")
                                 .arg(musicFolder, music.exists() ? QStringLiteral("is not a folder") : QStringLiteral("does not exist"))
                                 .toStdString());
  TBuiltCatalogue built;
  TCatalogueWriter writer(catalogueFile);
  const QDir root(musicFolder);
  const QMap<QString, QStringList> folders = AudioFilesByFolder(root.absolutePath());
  for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
    QList<TTagItem> tracks;
    for (const QString& file : folder.value()) {
      TTagItem item;
      item.Filename = file;
      // ReadAudioTag is asked without the cover; on failure its ErrorMsg2 goes with the file name
      // into Unreadable.
      if (ReadAudioTag(item, false))
        tracks << item;
      else
        built.Unreadable << file + QStringLiteral(": ") + item.ErrorMsg2;
    }
    // A folder with no readable track gets no album.
    if (tracks.isEmpty()) continue;
    // The album title is the first non-empty tag album title among the tracks, otherwise the
    // folder's own name.
    QString title = QFileInfo(folder.key()).fileName();
    for (const TTagItem& track : tracks)
      if (!track.AlbumTitle.isEmpty()) {
        title = track.AlbumTitle;
        break;
      }
    const int albumId = writer.AddAlbum(title);
    // The post-increment makes only the first album set FirstAlbumId; the same holds for tracks
    // below.
    if (built.Albums++ == 0) built.FirstAlbumId = albumId;
    // The music folder itself comes out as ".", which is linked as an empty folder.
    const QString relative = root.relativeFilePath(folder.key());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
      const TTagItem& track = tracks.at(i);
      const QFileInfo file(track.Filename);
      const QString trackTitle = track.TrackTitle.isEmpty() ? file.completeBaseName() : track.TrackTitle;
      // Of a genre list such as "Rock; Pop" only "Rock" is kept.
      const QString genre = track.Genre.section(QStringLiteral("; "), 0, 0).trimmed();
      // Missing or unusable numbers give disc 1 and the track's 1-based place in its sorted
      // folder; side is always 0.
      const int trackId = writer.AddTrack(albumId, trackTitle, genre, LeadingNumber(track.DiscNo, 1), 0,
                                          LeadingNumber(track.TrackNo, int(i) + 1));
      if (built.Tracks++ == 0) built.FirstTrackId = trackId;
      writer.LinkAudioFile(trackId, relative == QLatin1String(".") ? QString() : relative, file.fileName());
      for (const auto& [name, role] : SplitArtists(track.TrackArtist)) writer.AddArtist(trackId, name, role);
    }
  }
  writer.Commit();
  return built;
}
