// Track and album mode against the reference catalogue program on this test's session bus.
#include "CatalogueWriter.h"
#include "FrmAbout.h"
#include "FrmMain.h"
#include "FrmShowTagImages.h"
#include "FrmShowTags.h"
#include "RunMode.h"
#include "TagItem.h"
#include "TagService.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {
bool BusNameOwned(bool owned) {
  for (int i = 0; i < 500; ++i) {
    const QDBusReply<bool> reply = QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.corvid.DADuzud"));
    if (reply.isValid() && reply.value() == owned) return true;
    QTest::qWait(20);
  }
  return false;
}

// A widget without a native window yet counts as not on screen.
bool OnScreen(const QWidget& window) { return window.windowHandle() && window.windowHandle()->isVisible(); }

// The album "Blue Album": disc 2's track stored first, a track without a link, one whose file
// is gone; album 2 has no tracks.
struct TCatalogue {
  // The list holds a.flac, then b.mp3, then c.ogg, the last on disc 2. The gone and unlinked
  // tracks have no entry.
  QStringList files;  // the existing ones, in disc, side and index order
  // Track ids as AddTrack returned them.
  int firstTrack = 0, missingFile = 0, noLink = 0;
  int longAlbum = 0;  // more tracks than the gallery shows; its first has a very long title
};
// Five hundred more than the gallery's tile limit, so the limit is sure to cut the list.
const int kLongAlbumTracks = TFrmShowTagImages::kMostTiles + 500;
}  // namespace

// Each test slot calls StartCatalogue for a new run, catalogue and server, and cleanup tears them
// down. The program is steered through the globals RunMode, TrackID and AlbumID.
class CatalogueModesTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TTestRun> run;
  // The catalogue program is owned here so cleanup can wait for it to end.
  std::unique_ptr<QProcess> server;
  TCatalogue catalogue;

  // Builds the catalogue, starts the catalogue program with it, then the program's data module.
  void StartCatalogue(const QStringList& serverArguments = {}) {
    run = std::make_unique<TTestRun>(false);
    const QString music = run->Path(QStringLiteral("Music"));
    // Three real audio copies go under Music/Blue. The stored folder "Blue" is relative to the
    // audio folder passed to the server.
    catalogue.files = {run->Copy(QStringLiteral("cover.flac"), QStringLiteral("Music/Blue/a.flac")),
                       run->Copy(QStringLiteral("tagged-v24.mp3"), QStringLiteral("Music/Blue/b.mp3")),
                       run->Copy(QStringLiteral("stereo.ogg"), QStringLiteral("Music/Blue/c.ogg"))};
    {
      // The block ends the writer before the server is started on cat.db.
      TCatalogueWriter writer(run->Path(QStringLiteral("cat.db")));
      const int album = writer.AddAlbum(QStringLiteral("Blue Album"));
      // The last three AddTrack arguments put the album in disc, side, index order, as the tiles
      // show: Alpha (1,0,1), Beta (1,0,2), Gone (1,0,3), Unlinked (1,1,1), Gamma (2,0,1). Gamma is
      // added first, so the stored order differs from the album order.
      const int c = writer.AddTrack(album, QStringLiteral("Gamma"), QString(), 2, 0, 1);
      writer.LinkAudioFile(c, QStringLiteral("Blue"), QStringLiteral("c.ogg"));
      catalogue.firstTrack = writer.AddTrack(album, QStringLiteral("Alpha"), QStringLiteral("Jazz"), 1, 0, 1);
      writer.LinkAudioFile(catalogue.firstTrack, QStringLiteral("Blue"), QStringLiteral("a.flac"));
      writer.AddArtist(catalogue.firstTrack, QStringLiteral("Miles"), QString());
      writer.AddArtist(catalogue.firstTrack, QStringLiteral("Bill"), QStringLiteral("feat."));
      const int b = writer.AddTrack(album, QStringLiteral("Beta"), QString(), 1, 0, 2);
      writer.LinkAudioFile(b, QStringLiteral("Blue"), QStringLiteral("b.mp3"));
      catalogue.missingFile = writer.AddTrack(album, QStringLiteral("Gone"), QString(), 1, 0, 3);
      writer.LinkAudioFile(catalogue.missingFile, QStringLiteral("Blue"), QStringLiteral("gone.flac"));
      catalogue.noLink = writer.AddTrack(album, QStringLiteral("Unlinked"), QString(), 1, 1, 1);
      // An album with no tracks. The tests reach it as AlbumID 2, with Blue Album as 1.
      writer.AddAlbum(QStringLiteral("Empty"));
      catalogue.longAlbum = writer.AddAlbum(QStringLiteral("Long Album"));
      for (int index = 1; index <= kLongAlbumTracks; ++index) {
        // The first track's 100000-character title tests shortening. Only the first two tracks get
        // a file, the same a.flac, so the first tile has a cover.
        const int track = writer.AddTrack(catalogue.longAlbum, index == 1 ? QString(100000, u'L') : QStringLiteral("Part"),
                                          QString(), 1, 0, index);
        if (index <= 2) writer.LinkAudioFile(track, QStringLiteral("Blue"), QStringLiteral("a.flac"));
      }
    }
    server = std::make_unique<QProcess>();
    // The server's output goes into the test's own output.
    server->setProcessChannelMode(QProcess::ForwardedChannels);
    // As the bus starts it for a client: the Quit at the run's end ends it.
    const QStringList arguments = {QStringLiteral("--database"), run->Path(QStringLiteral("cat.db")),
                                   QStringLiteral("--audio-folder"), music, QStringLiteral("--activated")};
    server->start(QStringLiteral(DATASERVER_PROGRAM), arguments + serverArguments);
    // The run starts only once the server owns its bus name, so the program finds it at once.
    QVERIFY(BusNameOwned(true));
    run->Start();
    // A fixed 1920 x 1080 screen makes gallery sizes repeatable: five tracks give 656 x 706, as in
    // theGridFollowsTheScreen.
    APPinformation.ScreenWidth = 1920;
    APPinformation.ScreenHeight = 1080;
  }

  // Sets the run-mode globals before the window is built. The id of the other mode is zeroed so a
  // value from an earlier test cannot leak in.
  std::unique_ptr<TFrmMain> MainWindow(int mode, int id) {
    RunMode = mode;
    TrackID = mode == TrackMode ? id : 0;
    AlbumID = mode == AlbumMode ? id : 0;
    return std::make_unique<TFrmMain>(DM->Options(), DM->Global());
  }

private Q_SLOTS:
  // Runs after each slot. Windows go first, then the mode returns to browse, and ending the run
  // asks the server to quit, which must happen within ten seconds.
  void cleanup() {
    DeleteAllWindows();
    RunMode = BrowseMode;
    run.reset();  // the catalogue program was running at the start: it is told to quit
    if (server) QVERIFY(server->waitForFinished(10000));
    server.reset();
  }

  void trackModeOpensTheEditorWithItsAlbumInOrder() {
    StartCatalogue();
    // A stored browser width that track mode must ignore and overwrite.
    DM->ProgramRegistry().WriteInteger(QStringLiteral("WindowPosition"), QStringLiteral("frmMain.Width"), 1234);
    auto main = MainWindow(TrackMode, catalogue.firstTrack);
    QPointer<TFrmShowTags> editor;
    bool browserOnScreen = false;
    // The opener records whether the main window was on screen at the moment the editor opens.
    main->SetEditorOpener([&] {
      browserOnScreen = OnScreen(*main);
      editor = new TFrmShowTags(DM->Options(), DM->Global(), main.get());
      editor->show();
    });
    main->show();
    // Also checked after show returns, because the opener may run later from the event loop.
    browserOnScreen = browserOnScreen || OnScreen(*main);
    QTRY_VERIFY(editor);
    QVERIFY(!browserOnScreen);  // no empty browser on the way to the editor
    QVERIFY(OnScreen(*editor));
    QCOMPARE(CallBackInformation.AudioFilename, catalogue.files.at(0));
    // Only the three tracks with existing files are listed, in album order, and the first track
    // sits at index 0.
    QCOMPARE(TrackList, (QStringList{catalogue.files.at(0), catalogue.files.at(1), catalogue.files.at(2)}));
    QCOMPARE(TrackIndex, 0);
    QVERIFY(editor->Button(QStringLiteral("btnNext"))->isEnabled());
    editor->Button(QStringLiteral("btnNext"))->click();
    QCOMPARE(editor->FilenameLabel()->text(), catalogue.files.at(1));
    editor->Button(QStringLiteral("btnPrev"))->click();
    // From b.mp3 at index 1, two steps back pass a.flac and wrap to the last entry, c.ogg on disc
    // 2.
    editor->Button(QStringLiteral("btnPrev"))->click();  // round to disc 2
    QCOMPARE(editor->FilenameLabel()->text(), catalogue.files.at(2));
    QTRY_VERIFY(!main->isVisible());  // the main window ends with the editor's opening
    // The catalogue's modes keep the window as designed and store that: the browser's width is gone.
    QCOMPARE(DM->ProgramRegistry().ReadInteger(QStringLiteral("WindowPosition"), QStringLiteral("frmMain.Width"), 0),
             main->width());
    QVERIFY(main->width() != 1234);

    // The about window shows the live catalogue state.
    auto* about = new TFrmAbout(DM->Global());
    about->show();
    const auto items = about->Items();
    // The about window reports the server's bus-name state and the database the server opened.
    QVERIFY(items.contains(std::make_pair(QStringLiteral("DADuzud"), QStringLiteral("Connected to RunningInstance (9.1.0.0)"))));
    QVERIFY(items.contains(std::make_pair(QStringLiteral("Current Database"), run->Path(QStringLiteral("cat.db")))));
    QVERIFY(std::any_of(items.begin(), items.end(), [](const auto& item) {
      return item.first == QLatin1String("JetEngine") && item.second.startsWith(QLatin1String("SQLite 3."));
    }));
    delete about;
  }

  void trackModeWithoutAFileEndsTheProgram() {
    StartCatalogue();
    // A track whose file is gone, a track with no link and an id the catalogue lacks each give the
    // same message and end the program.
    for (const int track : {catalogue.missingFile, catalogue.noLink, 999}) {
      // Clearing the presenter's bodies makes Saw look only at this round's messages.
      run->Presenter.Bodies.clear();
      auto main = MainWindow(TrackMode, track);
      bool opened = false;
      main->SetEditorOpener([&] { opened = true; });
      main->show();
      QVERIFY(!OnScreen(*main));  // only the message shows
      QTRY_VERIFY(!main->isVisible());
      QVERIFY(!opened);
      QVERIFY(run->Presenter.Saw(QStringLiteral("Track #%1 not found!").arg(track)));
    }
  }

  void aCatalogueWithoutAnOpenDatabaseEndsTheProgram() {
    // With --no-database the server runs without a database. The program reports that, then
    // reports that it cannot continue.
    StartCatalogue({QStringLiteral("--no-database")});
    auto main = MainWindow(TrackMode, catalogue.firstTrack);
    main->show();
    QVERIFY(!OnScreen(*main));
    QTRY_VERIFY(!main->isVisible());
    QVERIFY(run->Presenter.Saw(QStringLiteral("No database open in DADuzud.")));
    QVERIFY(run->Presenter.Saw(QStringLiteral("Tagwright cannot continue!")));
  }

  void albumModeShowsATilePerTrack() {
    StartCatalogue();
    // A stored top position that the gallery must take on.
    DM->ProgramRegistry().WriteInteger(QStringLiteral("WindowPosition"), QStringLiteral("frmShowTagImages.Top"), 40);
    auto main = MainWindow(AlbumMode, 1);
    QPointer<TFrmShowTagImages> gallery;
    bool browserOnScreen = false;
    main->SetGalleryOpener([&] {
      browserOnScreen = OnScreen(*main);
      gallery = new TFrmShowTagImages(DM->Options(), DM->Global());
      gallery->show();
    });
    main->show();
    browserOnScreen = browserOnScreen || OnScreen(*main);
    QTRY_VERIFY(gallery);
    QVERIFY(!browserOnScreen);
    QCOMPARE(gallery->y(), 40);
    QSignalSpy read(gallery.data(), &TFrmShowTagImages::CoversRead);
    // Waits only while covers are still being read, because the signal may already have come.
    QVERIFY(!gallery->CoversPending() || read.wait(10000));
    // The count includes the gone and unlinked tracks.
    QCOMPARE(gallery->HeaderText(), QStringLiteral("5 tagImages for »Blue Album«"));
    QCOMPARE(gallery->size(), QSize(656, 706));  // 3 x 3 for five tracks
    const auto tiles = gallery->Tiles();
    QCOMPARE(tiles.size(), 5);
    // The caption holds the title, the artists joined by their joining word, and the track number.
    // The tooltip has the same lines as plain text.
    QCOMPARE(tiles.at(0)->CaptionHtml(), QStringLiteral("<P align=\"center\"><B>Alpha</B><BR>Miles feat. Bill<BR>Track# 1</P>"));
    QVERIFY(tiles.at(0)->HasCover());  // cover.flac has one
    // The cover's file name contains the track id followed by a dot.
    QVERIFY(tiles.at(0)->PictureFile().contains(QString::number(catalogue.firstTrack) + u'.'));
    QCOMPARE(tiles.at(0)->toolTip(), QStringLiteral("Alpha\nMiles feat. Bill\nTrack# 1"));
    QVERIFY(!tiles.at(1)->HasCover());
    QVERIFY(tiles.at(2)->CaptionHtml().contains(QLatin1String("<B>Track not found</B>")));  // gone.flac
    QVERIFY(tiles.at(3)->CaptionHtml().contains(QLatin1String("<B>Track not found</B>")));  // no link
    QVERIFY(tiles.at(4)->CaptionHtml().contains(QLatin1String("<B>Gamma</B>")));            // disc 2 last
    const QString cover = tiles.at(0)->PictureFile();
    // Escape closes the gallery, and the main window ends with it.
    QTest::keyClick(gallery, Qt::Key_Escape);
    QTRY_VERIFY(!main->isVisible());
    // The cover file is deleted on close, and the gallery's width is stored as 656.
    QVERIFY(!QFile::exists(cover));  // the covers go with the window
    QCOMPARE(DM->ProgramRegistry().ReadInteger(QStringLiteral("WindowPosition"), QStringLiteral("frmShowTagImages.Width"), 0), 656);
  }

  void aTileIsReadAgainAfterASave() {
    StartCatalogue();
    DM->Options().ExitOnUpdate = true;
    DM->Options().ConfirmUpdate = false;
    QVERIFY(DM->OpenDatabase(run->Path(QStringLiteral("cat.db"))));
    RunMode = AlbumMode;
    AlbumID = 1;
    QPointer<TFrmShowTagImages> gallery = new TFrmShowTagImages(DM->Options(), DM->Global());
    QSignalSpy read(gallery.data(), &TFrmShowTagImages::CoversRead);
    gallery->show();
    QVERIFY(!gallery->CoversPending() || read.wait(10000));
    QCOMPARE(gallery->Tiles().size(), 5);
    const QString untouched = gallery->Tiles().at(1)->CaptionHtml();
    // The timer is armed before the double click because the checks right after mouseDClick expect
    // the save to be done already. It therefore has to act while the editor opened by the double
    // click is still showing, renaming the first tag field and clicking update.
    QTimer::singleShot(200, [] {  // in the editor the double click opened
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* editor = qobject_cast<TFrmShowTags*>(window); editor && editor->isVisible()) {
          editor->TagGrid()->SetValue(0, QStringLiteral("Renamed"));
          editor->Button(QStringLiteral("btnUpdate"))->click();
        }
    });
    QTest::mouseDClick(gallery->Tiles().at(0), Qt::LeftButton);
    // The gallery survives the editor.
    QVERIFY(gallery);
    QCOMPARE(CallBackInformation.AudioFilename, catalogue.files.at(0));
    QVERIFY(CallBackInformation.Updated);
    // The tile is read again after the save and now shows the catalogue's title alone. The file's
    // own tag, checked below, holds the new title.
    QCOMPARE(gallery->Tiles().at(0)->toolTip(), QStringLiteral("Alpha"));  // the catalogue's title, alone
    QVERIFY(gallery->Tiles().at(0)->HasCover());
    // Untouched tiles are not rebuilt.
    QCOMPARE(gallery->Tiles().at(1)->CaptionHtml(), untouched);
    TTagItem saved;
    saved.Filename = catalogue.files.at(0);
    QVERIFY(ReadAudioTag(saved, false));
    QCOMPARE(saved.TrackTitle, QStringLiteral("Renamed"));
    gallery->close();
  }

  // The window is shown before the tracks are listed (they come from the reader thread); only
  // the first tiles are made; the header says how many are shown; a catalogue text is shown
  // shortened.
  void aLongAlbumShowsItsFirstTilesAndAnswersMeanwhile() {
    StartCatalogue();
    QVERIFY(DM->OpenDatabase(run->Path(QStringLiteral("cat.db"))));
    RunMode = AlbumMode;
    AlbumID = catalogue.longAlbum;
    QPointer<TFrmShowTagImages> gallery = new TFrmShowTagImages(DM->Options(), DM->Global());
    QSignalSpy read(gallery.data(), &TFrmShowTagImages::CoversRead);
    gallery->show();
    // Right after show no tile exists yet and covers are pending, because the track list comes
    // from the reader thread.
    QVERIFY(gallery->Tiles().isEmpty());
    QVERIFY(gallery->CoversPending());
    // Thirty seconds allow for listing more than 500 tracks.
    QVERIFY(read.wait(30000));
    QCOMPARE(gallery->Tiles().size(), TFrmShowTagImages::kMostTiles);
    QCOMPARE(gallery->HeaderText(), QStringLiteral("%1 tagImages for »Long Album«  (%2 of %1 shown)")
                                        .arg(kLongAlbumTracks)
                                        .arg(TFrmShowTagImages::kMostTiles));
    const TGalleryTile* first = gallery->Tiles().at(0);
    QVERIFY(first->HasCover());
    // The title is cut to kShownChars characters plus an ellipsis, and the tooltip stays under
    // twice that length.
    QVERIFY(first->CaptionHtml().contains(QString(TFrmShowTagImages::kShownChars, u'L') + QChar(0x2026) + QStringLiteral("</B>")));
    QVERIFY(first->toolTip().size() < 2 * TFrmShowTagImages::kShownChars);
    gallery->close();
    // The QPointer becomes null once closing has deleted the window.
    QTRY_VERIFY(!gallery);
  }

  void anAlbumWithoutTracksHasNoGallery() {
    StartCatalogue();
    QVERIFY(DM->OpenDatabase(run->Path(QStringLiteral("cat.db"))));
    RunMode = AlbumMode;
    AlbumID = 2;
    QPointer<TFrmShowTagImages> gallery = new TFrmShowTagImages(DM->Options(), DM->Global());
    gallery->show();
    // A trackless album shows a message, then closes and deletes its gallery on its own.
    QTRY_VERIFY(!gallery);  // closed and freed
    QVERIFY(run->Presenter.Saw(QStringLiteral("No images found!")));
  }

  void theGridFollowsTheScreen() {
    // These rows give a width of 26 + 210 per column and a height of 76 + 210 per row, so 4
    // columns give 26 + 840 = 866. Thirty tracks on 7 x 3 = 21 tiles need a scroll bar. Twelve
    // tracks fill 4 x 3 exactly and need none.
    const struct {
      int tracks, cols, rows, width, height;
      bool scroll;
    } cases[] = {{1, 1, 1, 236, 286, false}, {5, 3, 3, 656, 706, false}, {12, 4, 3, 866, 706, false},
                 {30, 7, 3, 1496, 706, true}};
    for (const auto& c : cases) {
      const TGalleryGrid grid = GalleryGrid(c.tracks, 1920, 1080);
      QCOMPARE(grid.Cols, c.cols);
      QCOMPARE(grid.Rows, c.rows);
      QCOMPARE(QSize(grid.Width, grid.Height), QSize(c.width, c.height));
      QCOMPARE(grid.ScrollBar, c.scroll);
    }
    // A screen narrower than a tile still gets one column.
    QCOMPARE(GalleryGrid(4, 200, 200).Cols, 1);  // a screen smaller than a tile still shows one
  }
};

QTEST_MAIN(CatalogueModesTest)
#include "CatalogueModesTest.moc"
