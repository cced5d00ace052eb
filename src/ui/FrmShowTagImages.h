#pragma once

#include "BackgroundReader.h"
#include "GlobalRecords.h"
#include "WindowParts.h"

#include <QFrame>
#include <QImage>
#include <QList>
#include <QSet>

class QGridLayout;
class QLabel;
class QScrollArea;
struct TCatalogueTrack;

// The tiles' grid for an album of tracks on a screen: columns and rows grow together up to
// what 80 % of the screen takes; the window's size follows; the scroll bar shows when the
// grid cannot hold every tile.
struct TGalleryGrid {
  int Cols = 1, Rows = 1;
  int Width = 236, Height = 286;
  bool ScrollBar = false;
};
TGalleryGrid GalleryGrid(int tracks, int screenWidth, int screenHeight);

// One track's tile.
struct TagInformation {
  int TrackID = 0;
  QString TrackTitle, TrackArtist, TrackNo, ImageFn;
  QString AudioFile;  // empty when the track or its file is missing
};

// A cover file as a tile shows it: decoded no larger than the tile needs; null when the file
// is no picture Qt reads within its memory bound.
QImage TilePicture(const QString& file);

// A tile: the track's cover (or the default picture) over its caption.
class TGalleryTile : public QFrame {
  Q_OBJECT
public:
  explicit TGalleryTile(QWidget* parent);
  // picture: TilePicture of info.ImageFn; the default picture when null.
  void Show(const TagInformation& info, const QString& hint, const QImage& picture);
  int TrackID() const { return FTrackID; }
  QString PictureFile() const { return FPictureFile; }
  QString CaptionHtml() const;
  bool HasCover() const { return !FPictureFile.isEmpty(); }

Q_SIGNALS:
  void DoubleClicked(int trackId);

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  QLabel *FPicture = nullptr, *FCaption = nullptr;
  int FTrackID = 0;
  QString FPictureFile;
};

// The album cover gallery of album mode: a tile per track of the catalogue album AlbumID, whose
// tracks and covers are read in the background so that the window answers while they come in.
// Only the first kMostTiles tracks get a tile: an album of ten thousand tracks does not hold ten
// thousand covers.
class TFrmShowTagImages : public TModalWindow {
  Q_OBJECT
public:
  static constexpr int kMostTiles = 1000;
  // Catalogue texts are shown up to this many characters.
  static constexpr int kShownChars = 200;

  TFrmShowTagImages(TProgramOptions& options, TGlobalOptions& global, QWidget* parent = nullptr);
  ~TFrmShowTagImages() override;

  // For tests.
  QString HeaderText() const;
  QList<TGalleryTile*> Tiles() const { return FTiles; }
  QScrollArea* Area() const { return FArea; }
  int Columns() const { return FGrid.Cols; }
  bool CoversPending() const { return FListing || FPending > 0; }

Q_SIGNALS:
  void CoversRead();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void FormShow() override;
  void LoadAlbumImages();
  void ReadAlbum(TBackgroundReader::TFeed& feed, const QString& database, int albumId, const QString& tmpDir);
  void TracksListed(const QList<TagInformation>& tracks);
  void TracksDone(int covers);
  static TagInformation TrackInformation(const TCatalogueTrack& track);
  void AddImageItem(const TagInformation& info);
  void CoverRead(int tile, const TagInformation& info, const QImage& picture);
  void IMGLBItemDblClick(int trackId);
  void ShowHeader();
  void StopReading();

  TProgramOptions& FOptions;
  TGlobalOptions& FGlobal;
  QLabel* FHeader = nullptr;
  QScrollArea* FArea = nullptr;
  QGridLayout* FLayout = nullptr;
  QList<TGalleryTile*> FTiles;
  TGalleryGrid FGrid;
  QString FAlbumTitle;
  int FCount = 0;
  int FPending = 0;
  bool FListing = false;
  QSet<int> FRefreshed;  // tracks read again after the editor saved them
  TBackgroundReader FReader;
};
