/*
 * Shows an album's tracks as a grid of cover tiles, filled in the background so the window never
 * waits on the catalogue or the audio files. FormShow counts the tracks, sizes the window with
 * GalleryGrid and starts a reader. The reader first lists the tracks in batches, which
 * TracksListed turns into tiles, then extracts and decodes each cover for CoverRead. FPending
 * counts the covers still to come, and CoversRead is emitted when it reaches zero. A double-click
 * opens the tag editor for that track and, after a save, re-reads its cover at once, with
 * FRefreshed marking older covers from the reader to be thrown away. Closing stops the reader,
 * deletes the extracted cover files and stores the window's place and size.
 */
#include "FrmShowTagImages.h"

#include "CatalogueQueries.h"
#include "GlobalRecords.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "RunMode.h"
#include "Settings.h"
#include "FrmShowTags.h"
#include "PathUtilities.h"
#include "TagItem.h"
#include "TagService.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kPitch = 210;  // a tile and the space beside it
constexpr int kTile = 206;
constexpr int kPictureWidth = 200, kPictureHeight = 140;
constexpr int kTracksPerBatch = 25;    // handed to the window at once
constexpr int kPictureBoundMB = 64;    // what decoding one cover may take
const QString kTrackNotFound = QStringLiteral("Track not found");
const QString kArtistSeparators = QStringLiteral(",&");  // "A, B & C"

void Log(const char* method, const QString& text) {
  WriteToLog(QStringLiteral("frmShowTagImages.") + QLatin1String(method), text);
}

// The picture of a tile whose track has no cover: 240 x 240, a note on a quiet ground.
QPixmap MakeDefaultPicture() {
  QPixmap pixmap(240, 240);
  pixmap.fill(QColor(0xE8, 0xE8, 0xE8));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 4));
  painter.drawRect(QRectF(2, 2, 236, 236));
  QFont font = painter.font();
  font.setPixelSize(120);
  painter.setFont(font);
  painter.setPen(QColor(0x98, 0x98, 0x98));
  painter.drawText(QRect(0, 0, 240, 240), Qt::AlignCenter, QString(QChar(0x266B)));
  painter.end();
  return pixmap;
}

// Scaled once: every tile without a cover shares it.
const QPixmap& DefaultTilePicture() {
  static const QPixmap picture =
      MakeDefaultPicture().scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return picture;
}

// Text longer than kShownChars is cut to that many characters and ends with an ellipsis, so it
// comes out one character longer than the limit.
QString Shown(const QString& text) {
  return text.size() <= TFrmShowTagImages::kShownChars ? text : text.left(TFrmShowTagImages::kShownChars) + QChar(0x2026);
}

// The tooltip puts the title, the artists and the track number on three lines.
QString Hint(const TagInformation& info) {
  return info.TrackTitle + u'\n' + info.TrackArtist + QStringLiteral("\nTrack# ") + info.TrackNo;
}

// The track's file read as the editor reads it; its cover moved to a name of its own (the
// track number before the extension), so that the covers of the album's tracks stay apart.
void ReadCover(TagInformation& info, const QString& tmpDir) {
  TTagItem item;
  item.Filename = info.AudioFile;
  item.TmpDir = tmpDir;
  // A file that cannot be read shows an error in place of its title and gets no cover.
  if (!ReadAudioTag(item)) {
    info.TrackTitle = QStringLiteral("Error reading audiofile");
    return;
  }
  if (item.ImageFn.isEmpty()) return;
  const QFileInfo cover(item.ImageFn);
  // TrackID goes between the base name and the extension: cover.jpg of track 17 becomes
  // cover17.jpg.
  const QString own = cover.path() + u'/' + cover.completeBaseName() + QString::number(info.TrackID) + u'.' + cover.suffix();
  // A file already at that name is removed first, since QFile::rename does not overwrite; if the
  // rename still fails, the tile keeps the extracted name.
  QFile::remove(own);
  info.ImageFn = QFile::rename(item.ImageFn, own) ? own : item.ImageFn;
}
}  // namespace

TGalleryGrid GalleryGrid(int tracks, int screenWidth, int screenHeight) {
  // The grid fits into 80% of the screen, with the first tile taking 236 by 286 including the
  // frame and each further one 210. On a 1920 by 1080 screen, w8 is 1536 and h8 is 864, which
  // allows at most 7 columns and 3 rows.
  const int w8 = qRound(screenWidth * 0.8), h8 = qRound(screenHeight * 0.8);
  // A screen too small for one tile still shows one.
  const int maxCols = std::max(1, (w8 - 236) / kPitch + 1), maxRows = std::max(1, (h8 - 286) / kPitch + 1);
  TGalleryGrid grid;
  // Columns and rows grow together, each stopping at its bound, until the grid holds every track
  // or both bounds are reached; 4 columns then give a width of 3 × 210 + 236 = 866.
  while (grid.Cols * grid.Rows < tracks && !(grid.Cols == maxCols && grid.Rows == maxRows)) {
    grid.Cols = std::min(grid.Cols + 1, maxCols);
    grid.Rows = std::min(grid.Rows + 1, maxRows);
  }
  grid.Width = (grid.Cols - 1) * kPitch + 236;
  grid.Height = (grid.Rows - 1) * kPitch + 286;
  // Only an album with more tracks than the largest grid holds needs the vertical scroll bar.
  grid.ScrollBar = grid.Cols * grid.Rows < tracks;
  return grid;
}

// An empty name, an unreadable file or a decode over the allocation limit gives a null image,
// which the tile replaces with the default picture.
QImage TilePicture(const QString& file) {
  if (file.isEmpty()) return {};
  QImageReader reader(file);
  reader.setAllocationLimit(kPictureBoundMB);
  // Formats that can decode at a smaller size (JPEG) then never hold the whole picture.
  const QSize full = reader.size();
  // A 1000 by 500 picture is asked for at 200 by 100; expandedTo keeps a very thin picture from
  // scaling to a zero side.
  if (full.isValid()) reader.setScaledSize(full.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  const QImage image = reader.read();
  if (image.isNull()) return {};
  // A picture from a format that ignores the scaled size, or that gives no size up front, is
  // scaled here instead.
  return image.size() == QSize(kPictureWidth, kPictureHeight)
             ? image
             : image.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

TGalleryTile::TGalleryTile(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("tile"));
  setFixedSize(kTile, kTile);
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  FPicture = new QLabel(this);
  FPicture->setFixedSize(kPictureWidth, kPictureHeight);
  FPicture->setAlignment(Qt::AlignCenter);
  FCaption = new QLabel(this);
  FCaption->setTextFormat(Qt::RichText);
  FCaption->setWordWrap(true);
  FCaption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  layout->addWidget(FPicture);
  layout->addWidget(FCaption, 1);
}

void TGalleryTile::Show(const TagInformation& info, const QString& hint, const QImage& picture) {
  // The tile keeps the track id it reports on a double-click and the cover file it shows; a null
  // picture shows the shared default.
  FTrackID = info.TrackID;
  FPictureFile = info.ImageFn;
  FPicture->setPixmap(picture.isNull() ? DefaultTilePicture() : QPixmap::fromImage(picture));
  // The catalogue's texts are shown as text, whatever characters they hold.
  FCaption->setText(QStringLiteral("<P align=\"center\"><B>") + info.TrackTitle.toHtmlEscaped() + QStringLiteral("</B><BR>") +
                    info.TrackArtist.toHtmlEscaped() + QStringLiteral("<BR>Track# ") + info.TrackNo.toHtmlEscaped() +
                    QStringLiteral("</P>"));
  setToolTip(hint);
}

QString TGalleryTile::CaptionHtml() const { return FCaption->text(); }

void TGalleryTile::mouseDoubleClickEvent(QMouseEvent* event) {
  QFrame::mouseDoubleClickEvent(event);
  Q_EMIT DoubleClicked(FTrackID);
}

TFrmShowTagImages::TFrmShowTagImages(TProgramOptions& options, TGlobalOptions& global, QWidget* parent)
    : TModalWindow(parent), FOptions(options), FGlobal(global) {
  setObjectName(QStringLiteral("frmShowTagImages"));
  setWindowTitle(APPinformation.Name + QStringLiteral(" (") + APPinformation.Version + u')');
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  FHeader = new QLabel(this);
  FHeader->setObjectName(QStringLiteral("header"));
  FHeader->setFixedHeight(30);
  FHeader->setAlignment(Qt::AlignCenter);
  QFont bold = FHeader->font();
  bold.setBold(true);
  FHeader->setFont(bold);
  FArea = new QScrollArea(this);
  FArea->setObjectName(QStringLiteral("IMGLB"));
  FArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* paper = new QWidget(FArea);
  FLayout = new QGridLayout(paper);
  FLayout->setContentsMargins(2, 2, 2, 2);
  FLayout->setSpacing(kPitch - kTile);
  FLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FArea->setWidget(paper);
  FArea->setWidgetResizable(true);
  layout->addWidget(FHeader);
  layout->addWidget(FArea, 1);
  move(Read(ProgramRegistry(), Setting::GalleryLeft), Read(ProgramRegistry(), Setting::GalleryTop));
  resize(849, 250 + 36);
}

TFrmShowTagImages::~TFrmShowTagImages() { StopReading(); }

QString TFrmShowTagImages::HeaderText() const { return FHeader->text(); }

void TFrmShowTagImages::FormShow() {
  Log("FormShow", QStringLiteral("Enter with AlbumID=%1").arg(AlbumID));
  const TCatalogueDatabase* db = CatalogueDatabase();
  QString failure;
  try {
    FCount = db ? CountAlbumTracks(*db, AlbumID) : 0;
  } catch (const TCatalogueError& e) {
    failure = e.Message();
  }
  // Without a catalogue, or when counting fails, FCount is 0 and the window reports it and closes;
  // the close is queued so that it runs after the show has finished.
  if (FCount == 0) {
    Dialogs().ShowSMD(3, QStringLiteral("Exit Program"), QString(),
                          failure.isEmpty() ? QStringLiteral("No images found!") : QStringLiteral("Error: ") + failure,
                          APPinformation.Name + QStringLiteral(" cannot continue!"));
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  FAlbumTitle = Shown(GetAlbumTitle(*db, AlbumID));
  FGrid = GalleryGrid(FCount, APPinformation.ScreenWidth, APPinformation.ScreenHeight);
  resize(FGrid.Width, FGrid.Height);
  FArea->setVerticalScrollBarPolicy(FGrid.ScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  LoadAlbumImages();
  ShowHeader();
}

void TFrmShowTagImages::ShowHeader() {
  // Notes are added for a capped album and for covers still being read: 30 tiles with 12 pending
  // show "reading covers: 18 of 30".
  QString text = QStringLiteral("%1 tagImages for »%2«").arg(FCount).arg(FAlbumTitle);
  if (FCount > kMostTiles) text += QStringLiteral("  (%1 of %2 shown)").arg(kMostTiles).arg(FCount);
  if (FPending > 0) text += QStringLiteral("  (reading covers: %1 of %2)").arg(FTiles.size() - FPending).arg(FTiles.size());
  FHeader->setText(text);
}

void TFrmShowTagImages::LoadAlbumImages() {
  // The previous reader is told to stop before its tiles are deleted, so that no pending result is
  // meant for a tile that is gone.
  StopReading();
  qDeleteAll(FTiles);
  FTiles.clear();
  FListing = true;
  FPending = 0;
  // A folder of its own: the editor extracts its covers into the temporary folder meanwhile.
  const QString tmpDir = APPinformation.TempDir + QStringLiteral("gallery/");
  QDir().mkpath(tmpDir);
  // The lambda captures the catalogue file name and the album id by value, so the thread works
  // from copies and not from the window's fields.
  FReader.Start([this, database = CatalogueFile(), album = AlbumID, tmpDir](TBackgroundReader::TFeed& feed) {
    ReadAlbum(feed, database, album, tmpDir);
  });
}

// On the reader's thread, with a connection of its own to the catalogue: the album's first
// tracks, handed to the window a few at a time, then their covers one by one. The window
// stays free to paint, answer and close (also on a session's end) however large the album;
// a cover not shown because the window closed is removed.
void TFrmShowTagImages::ReadAlbum(TBackgroundReader::TFeed& feed, const QString& database, int albumId, const QString& tmpDir) {
  QList<TagInformation> tracks;
  try {
    QList<TagInformation> batch;
    ReadAlbumTracks(database, CATinformation.AudioFolder, albumId, kMostTiles, kArtistSeparators,
                    [&](const TCatalogueTrack& track) {
                      batch << TrackInformation(track);
                      if (batch.size() == kTracksPerBatch) {
                        // A full batch joins the list of covers to read and is posted;
                        // std::exchange leaves batch empty for the next 25 tracks.
                        tracks += batch;
                        feed.Post([this, batch = std::exchange(batch, {})] { TracksListed(batch); });
                      }
                      // Returning false once the feed is stopped ends the listing early.
                      return !feed.Stopped();
                    });
    tracks += batch;
    // After a normal listing, the last partial batch is posted even when it is empty, so
    // TracksListed runs at least once.
    feed.Post([this, batch] { TracksListed(batch); });
  } catch (const TCatalogueError& e) {
    Log("LoadAlbumImages", e.Message());
  }
  // Only tracks with an audio file get a cover read, so only they count toward FPending;
  // TracksDone is posted before any cover so that the count is in place before CoverRead lowers
  // it.
  const int covers = int(std::count_if(tracks.begin(), tracks.end(), [](const TagInformation& t) { return !t.AudioFile.isEmpty(); }));
  feed.Post([this, covers] { TracksDone(covers); });
  for (qsizetype i = 0; i < tracks.size() && !feed.Stopped(); ++i) {
    TagInformation& info = tracks[i];
    if (info.AudioFile.isEmpty()) continue;
    ReadCover(info, tmpDir);
    // i is the track's position in the listing, which is also its tile's index, since TracksListed
    // appends tiles in that order.
    feed.Post([this, i, info, picture = TilePicture(info.ImageFn)] { CoverRead(int(i), info, picture); },
              [cover = info.ImageFn] { QFile::remove(cover); });
  }
}

void TFrmShowTagImages::TracksListed(const QList<TagInformation>& tracks) {
  for (const TagInformation& info : tracks) AddImageItem(info);
  ShowHeader();
}

void TFrmShowTagImages::TracksDone(int covers) {
  FListing = false;
  FPending = covers;
  ShowHeader();
  // An album whose tracks all lack audio files ends here, with CoversRead emitted at once.
  if (FPending == 0) Q_EMIT CoversRead();
}

// The catalogue's side of a track as a tile shows it.
TagInformation TFrmShowTagImages::TrackInformation(const TCatalogueTrack& track) {
  TagInformation info;
  info.TrackID = track.TrackID;
  // A track missing from the catalogue keeps only its id and the "Track not found" title, with no
  // audio file, so no cover is read for it.
  if (!track.Found) {
    info.TrackTitle = kTrackNotFound;
    return info;
  }
  info.TrackTitle = Shown(track.Title);
  info.TrackNo = track.Number;
  info.TrackArtist = Shown(track.Artists);
  info.AudioFile = track.AudioFile;
  return info;
}

void TFrmShowTagImages::AddImageItem(const TagInformation& info) {
  auto* tile = new TGalleryTile(FArea->widget());
  tile->Show(info, Hint(info), {});
  const int index = int(FTiles.size());
  // Tiles fill the grid row by row: with 4 columns, tile 9 goes to row 2, column 1.
  FLayout->addWidget(tile, index / std::max(1, FGrid.Cols), index % std::max(1, FGrid.Cols));
  connect(tile, &TGalleryTile::DoubleClicked, this, &TFrmShowTagImages::IMGLBItemDblClick);
  FTiles << tile;
}

void TFrmShowTagImages::CoverRead(int tile, const TagInformation& info, const QImage& picture) {
  // A track refreshed through the editor already shows a newer cover, so this older file is only
  // deleted; a tile index past the list is ignored. Either way, one pending cover is counted off.
  if (FRefreshed.contains(info.TrackID))  // read again after a save: this one is older
    QFile::remove(info.ImageFn);
  else if (tile < FTiles.size())
    FTiles[tile]->Show(info, Hint(info), picture);
  --FPending;
  ShowHeader();
  if (FPending == 0) Q_EMIT CoversRead();
}

void TFrmShowTagImages::StopReading() { FReader.Stop(); }

void TFrmShowTagImages::IMGLBItemDblClick(int trackId) {
  // The editor opens on the file named in CallBackInformation; only when Updated comes back true
  // is the tile redone.
  CallBackInformation.AudioFilename = GetAudioFilePath(*CatalogueDatabase(), CATinformation.AudioFolder, trackId);
  CallBackInformation.Updated = false;
  (new TFrmShowTags(FOptions, FGlobal, this))->exec();
  if (!CallBackInformation.Updated) return;
  // Marking the track makes any cover for it still arriving from the reader be discarded.
  FRefreshed.insert(trackId);
  TagInformation info =
      TrackInformation(CatalogueTrack(*CatalogueDatabase(), CATinformation.AudioFolder, trackId, kArtistSeparators));
  if (!info.AudioFile.isEmpty()) ReadCover(info, APPinformation.TempDir);
  for (TGalleryTile* tile : FTiles)
    if (tile->TrackID() == trackId) {
      // The old cover file is deleted unless the new read gave the same name; after a refresh, the
      // tooltip is the title only.
      if (tile->PictureFile() != info.ImageFn) QFile::remove(tile->PictureFile());
      tile->Show(info, info.TrackTitle, TilePicture(info.ImageFn));
    }
}

void TFrmShowTagImages::closeEvent(QCloseEvent* event) {
  // The reader stops before the covers its tiles hold are deleted; then the window's position and
  // size are stored.
  StopReading();
  for (TGalleryTile* tile : FTiles)
    if (tile->HasCover()) QFile::remove(tile->PictureFile());
  TSettingsKey& program = ProgramRegistry();
  Write(program, Setting::GalleryTop, y());
  Write(program, Setting::GalleryLeft, x());
  Write(program, Setting::GalleryHeight, height());
  Write(program, Setting::GalleryWidth, width());
  Log("FormClose", QStringLiteral("Closed with caFree"));
  QDialog::closeEvent(event);
}
