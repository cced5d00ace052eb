// The browser's tag columns: filled by the engine in the background, sorted, remembered, and
// read again after a save.
#include "FolderListModel.h"
#include "FrmMain.h"
#include "TagItem.h"
#include "TagService.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {
// The offsets count from the model's first tag column: title 0, artist 1, track 3, duration 6,
// problems 7.
constexpr int kTitle = TFolderListModel::kFirstTagColumn, kArtist = kTitle + 1, kTrack = kTitle + 3,
              kDuration = kTitle + 6, kProblems = kTitle + 7;

// Reads the file straight through the tag service; each test compares the model's cells against
// this result.
TTagItem Engine(const QString& file) {
  TTagItem item;
  item.Filename = file;
  ReadAudioTag(item, false);
  return item;
}
}  // namespace

// init and cleanup give every test its own TTestRun, music folder and fixtures.
class TagColumnsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TTestRun> run;
  QString folder;
  QStringList files;

  // The start folder is written into the registry before the window is built, so the window opens
  // on it. A test that changes folder must do so before calling Start.
  std::unique_ptr<TFrmMain> Start() {
    DM->ProgramRegistry().WriteString(QString(), QStringLiteral("StartFolder"), folder);
    auto main = std::make_unique<TFrmMain>(DM->Options(), DM->Global());
    main->show();
    return main;
  }

  // Shows every tag column and waits until the engine has read the folder.
  static void ShowAll(TFrmMain& main) {
    // The spy is made before the actions are checked, because checking them starts the read.
    QSignalSpy read(main.ListModel(), &TFolderListModel::TagsRead);
    for (QAction* action : main.HeaderMenu()->actions()) action->setChecked(true);
    QVERIFY(read.wait(20000));
  }

  // A path that is not listed yields "(no row)" instead of an index at row -1, so a failing
  // comparison shows readable text.
  static QString Cell(TFrmMain& main, const QString& path, int column) {
    const int row = main.ListModel()->RowOf(path);
    return row < 0 ? QStringLiteral("(no row)") : main.ListModel()->index(row, column).data().toString();
  }

  // Folder rows are skipped; the file names come back in the order the view shows them.
  static QStringList FileOrder(TFrmMain& main) {
    QStringList order;
    for (int row = 0; row < main.ListModel()->rowCount(); ++row)
      if (!main.ListModel()->IsFolderAt(row)) order << QFileInfo(main.ListModel()->PathAt(row)).fileName();
    return order;
  }

private Q_SLOTS:
  // Five formats get track numbers 3, 10/12, 1, 2 and 20. A subfolder and a file holding only a
  // FLAC signature are added, so there is a folder row and an unreadable file.
  void init() {
    run = std::make_unique<TTestRun>();
    folder = run->Path(QStringLiteral("music"));
    files = {run->Copy(QStringLiteral("stereo.flac"), QStringLiteral("music/a.flac")),
             run->Copy(QStringLiteral("tagged-v24.mp3"), QStringLiteral("music/b.mp3")),
             run->Copy(QStringLiteral("tagged.wma"), QStringLiteral("music/c.wma")),
             run->Copy(QStringLiteral("tagged.wv"), QStringLiteral("music/d.wv")),
             run->Copy(QStringLiteral("stereo.ogg"), QStringLiteral("music/e.ogg"))};
    // "10/12" sorts after "3" only if it is read as the number 10, not as text.
    const QStringList tracks = {QStringLiteral("3"), QStringLiteral("10/12"), QStringLiteral("1"), QStringLiteral("2"),
                                QStringLiteral("20")};
    for (int i = 0; i < files.size(); ++i) {
      TTagItem item = Engine(files.at(i));
      item.TrackNo = tracks.at(i);
      item.KeepImage = true;
      QVERIFY(SaveAudioTag(item));
    }
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QFile bad(folder + QStringLiteral("/z broken.flac"));
    bad.open(QIODevice::WriteOnly);
    bad.write("fLaC but nothing a FLAC file has");
  }
  // The windows are deleted before the run is reset, because they were built from the DM that the
  // run owns.
  void cleanup() {
    DeleteAllWindows();
    run.reset();
  }

  void theColumnsShowTheEnginesValues() {
    auto main = Start();
    // With fresh settings, no tag column is shown.
    QVERIFY(!main->TagColumnShown(0));  // off until chosen
    ShowAll(*main);
    for (const QString& file : files) {
      const TTagItem item = Engine(file);
      QCOMPARE(Cell(*main, file, kTitle), item.TrackTitle);
      QCOMPARE(Cell(*main, file, kArtist), item.TrackArtist);
      QCOMPARE(Cell(*main, file, kTrack), item.TrackNo);
      // Duration is shown as m:ss; for example, 125 s becomes "2:05".
      QCOMPARE(Cell(*main, file, kDuration),
               QStringLiteral("%1:%2").arg(item.Duration_secs / 60).arg(item.Duration_secs % 60, 2, 10, QChar(u'0')));
    }
    const int bad = main->ListModel()->RowOf(folder + QStringLiteral("/z broken.flac"));
    // The unreadable file's title cell carries an error in its tooltip.
    QVERIFY(main->ListModel()->index(bad, kTitle).data(Qt::ToolTipRole).toString().contains(QLatin1String("Error")));
    // Row 0 is the subfolder, since folders come first, and it has no tag values.
    QVERIFY(main->ListModel()->index(0, kTitle).data().toString().isEmpty());  // the subfolder
  }

  void theProblemsColumnListsTheFindingsCodes() {
    // The copy is made before Start, so the new file is part of the first listing.
    const QString front = run->Copy(QStringLiteral("id3v2-front.flac"), QStringLiteral("music/f.flac"));  // id3v2's tag in front
    auto main = Start();
    ShowAll(*main);
    QCOMPARE(Cell(*main, front, kProblems), QStringLiteral("extra-tag"));
    for (const QString& file : files)  // b.mp3 holds only a back cover
      QCOMPARE(Cell(*main, file, kProblems), file.endsWith(QLatin1String("b.mp3")) ? QStringLiteral("no-front-cover") : QString());
    // Menu action 7 matches the Problems column at offset 7.
    QCOMPARE(main->HeaderMenu()->actions().at(7)->text(), QStringLiteral("Problems"));
  }

  void theyAreSortedByValueWithTheFoldersFirst() {
    auto main = Start();
    ShowAll(*main);
    // The signal is emitted directly, as a header click would. The expected ascending order is:
    // the broken file with no track number first, then 1 (c), 2 (d), 3 (a), 10/12 (b) and 20 (e).
    main->ShellDetails()->header()->sectionClicked(kTrack);  // as numbers: 10 after 3
    QVERIFY(main->ListModel()->IsFolderAt(0));
    const QStringList ascending = {QStringLiteral("z broken.flac"), QStringLiteral("c.wma"), QStringLiteral("d.wv"),
                                   QStringLiteral("a.flac"), QStringLiteral("b.mp3"), QStringLiteral("e.ogg")};
    QCOMPARE(FileOrder(*main), ascending);
    // A second click reverses only the files; the folder stays at row 0.
    main->ShellDetails()->header()->sectionClicked(kTrack);  // again: the other way
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(FileOrder(*main), descending);
    QVERIFY(main->ListModel()->IsFolderAt(0));
  }

  void theChoiceAndWidthsSurviveARestart() {
    {
      auto main = Start();
      main->HeaderMenu()->actions().at(0)->setChecked(true);   // Title
      main->HeaderMenu()->actions().at(5)->setChecked(true);   // Genre
      main->ShellDetails()->setColumnWidth(kTitle, 222);
      main->close();
    }
    auto main = Start();
    QVERIFY(main->TagColumnShown(0));
    QVERIFY(main->TagColumnShown(5));
    QVERIFY(!main->TagColumnShown(1));
    QVERIFY(main->HeaderMenu()->actions().at(5)->isChecked());
    QCOMPARE(main->ShellDetails()->columnWidth(kTitle), 222);
  }

  void aSaveInTheEditorAndAnotherProgramsChangeAreShown() {
    auto main = Start();
    ShowAll(*main);
    // The editor saves with the modification time kept: only a fresh read can tell.
    main->SetEditorOpener([&] {
      TTagItem item = Engine(files.at(0));
      item.TrackTitle = QStringLiteral("Saved in the editor");
      item.KeepImage = true;
      item.KeepModificationTime = true;
      QVERIFY(SaveAudioTag(item));
    });
    // The spy is made before the click, because the reread can start during the click.
    QSignalSpy read(main->ListModel(), &TFolderListModel::TagsRead);
    QVERIFY(main->SelectInList(files.at(0)));
    main->ToolButton(QStringLiteral("btnShowTag"))->click();
    QVERIFY(read.wait(20000));
    QCOMPARE(Cell(*main, files.at(0), kTitle), QStringLiteral("Saved in the editor"));

    // This save leaves KeepModificationTime unset, so the file's modification time changes, which
    // lets RefreshChangedTags notice it.
    TTagItem other = Engine(files.at(4));  // as another program would, behind Tagwright's back
    other.TrackTitle = QStringLiteral("Changed elsewhere, and longer");
    other.KeepImage = true;
    QVERIFY(SaveAudioTag(other));
    main->ListModel()->RefreshChangedTags();  // what coming back to the window does
    QVERIFY(read.wait(20000));
    QCOMPARE(Cell(*main, files.at(4), kTitle), QStringLiteral("Changed elsewhere, and longer"));
  }

  // Read on several threads, handed on in the files' order; a receiver that starts a new pass
  // gets nothing more of the old one.
  void theReaderHandsFilesOnInOrderAndANewPassReplacesTheOld() {
    QStringList paths;
    // There are 601 paths: the five files repeated 120 times each, then the broken file. The
    // second pass is the first 50 of them.
    for (int i = 0; i < 600; ++i) paths << files.at(i % files.size());
    paths << folder + QStringLiteral("/z broken.flac");
    const QStringList second = paths.mid(0, 50);
    TTagColumnReader reader;
    QStringList got, titles;
    int restartAt = 10;
    // On the 10th delivered file, the handler starts a new pass from inside the signal. Exactly 10
    // old results and then all 50 new ones must arrive, and nothing more of the old pass.
    connect(&reader, &TTagColumnReader::FileRead, [&](const TTagColumnValues& values) {
      got << values.Path;
      titles << values.Values.value(0);
      if (got.size() == restartAt) reader.Read(second);
    });
    QSignalSpy done(&reader, &TTagColumnReader::AllRead);
    reader.Read(paths);
    QVERIFY(done.wait(20000));
    QCOMPARE(got, paths.mid(0, 10) + second);
    for (int i = 0; i < got.size(); ++i) QCOMPARE(titles.at(i), Engine(got.at(i)).TrackTitle);

    got.clear();
    // -1 never equals a count, so this time all 601 paths come through without a restart, and the
    // reader is idle afterwards.
    restartAt = -1;
    reader.Read(paths);
    QVERIFY(done.wait(20000));
    QCOMPARE(got, paths);
    QVERIFY(!reader.Busy());
  }

  void theWindowAnswersWhileALargeFolderFills() {
    const QString large = run->Path(QStringLiteral("large"));
    QDir().mkpath(large);
    // 2000 copies are named from 0000 to 1999, zero-padded to four digits.
    for (int i = 0; i < 2000; ++i)
      QFile::copy(QStringLiteral(TAGWRIGHT_TEST_DATA "/stereo.flac"), large + QStringLiteral("/%1.flac").arg(i, 4, 10, QChar(u'0')));
    folder = large;
    auto main = Start();
    // All 2000 rows are listed at once, before any tag is read.
    QCOMPARE(main->ListModel()->rowCount(), 2000);  // listed at once
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A 1 ms timer counts turns of the event loop. A read that blocked the window's thread would
    // leave the count at zero.
    ticker.start(1);
    QSignalSpy read(main->ListModel(), &TFolderListModel::TagsRead);
    main->HeaderMenu()->actions().at(0)->setChecked(true);
    QVERIFY(main->ListModel()->TagsPending());  // the choice returns before the reading is done
    QVERIFY(read.wait(60000));
    QVERIFY2(ticks > 0, "the event loop did not run while the folder filled");
    QCOMPARE(Cell(*main, large + QStringLiteral("/1999.flac"), kTitle), Engine(large + QStringLiteral("/1999.flac")).TrackTitle);
  }

  // Beyond what is listed at once the rows come in batches from the lister's thread, in name
  // order, and the tag columns fill once the last row is in.
  void aLargerFolderIsListedInSlicesInNameOrder() {
    const QString large = run->Path(QStringLiteral("larger"));
    QDir().mkpath(large + QStringLiteral("/sub"));
    // This is 300 files beyond what is listed at once; with the subfolder, the model ends up with
    // count + 1 rows.
    const int count = TFolderListModel::kListedAtOnce + 300;
    for (int i = 1; i <= count; ++i)
      QFile::copy(QStringLiteral(TAGWRIGHT_TEST_DATA "/tagged.wv"), large + QStringLiteral("/track%1.wv").arg(i, 4, 10, QChar(u'0')));
    // The model is tested on its own, with no window and no parent.
    TFolderListModel model(TFrmMain::AudioFilePatterns(), nullptr);
    QSignalSpy listed(&model, &TFolderListModel::Listed);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy read(&model, &TFolderListModel::TagsRead);
    model.SetTagReading(true);
    model.SetFolder(large);
    QVERIFY(model.Listing());
    QCOMPARE(model.rowCount(), 0);  // the window goes on while the thread sorts
    QVERIFY(listed.wait(60000));
    QVERIFY(!model.Listing());
    QCOMPARE(model.rowCount(), count + 1);
    // More than one rowsInserted signal shows that the rows arrived in slices.
    QVERIFY(inserted.size() > 1);
    QVERIFY(model.IsFolderAt(0));
    // The folder holds row 0 and the files are numbered from 1, so each row number equals its file
    // number: track0010.wv is at row 10.
    for (int row = 1; row <= count; ++row)
      QCOMPARE(QFileInfo(model.PathAt(row)).fileName(), QStringLiteral("track%1.wv").arg(row, 4, 10, QChar(u'0')));
    QCOMPARE(model.RowOf(large + QStringLiteral("/track0010.wv")), 10);
    QVERIFY(read.wait(60000));
    const QString last = large + QStringLiteral("/track%1.wv").arg(count, 4, 10, QChar(u'0'));
    QCOMPARE(model.index(model.RowOf(last), kTitle).data().toString(), Engine(last).TrackTitle);
    // The fixture's title is not empty, so the comparison above cannot pass with two empty
    // strings.
    QVERIFY(!Engine(last).TrackTitle.isEmpty());
  }

  // Another folder chosen while a large one is being listed, or while its tag columns fill:
  // only the new folder's rows and values are shown, none of the old pass comes after.
  void aFolderChosenMidFillDropsTheOldPass() {
    const QString large = run->Path(QStringLiteral("larger"));
    QDir().mkpath(large);
    for (int i = 0; i < TFolderListModel::kListedAtOnce + 300; ++i)
      QFile::copy(QStringLiteral(TAGWRIGHT_TEST_DATA "/tagged.wv"), large + QStringLiteral("/track%1.wv").arg(i, 4, 10, QChar(u'0')));
    // The first pass switches folders while the large folder is still listing; the second switches
    // after the listing, while its tags are still being read.
    for (const bool whileListing : {true, false}) {
      TFolderListModel model(TFrmMain::AudioFilePatterns(), nullptr);
      QSignalSpy listed(&model, &TFolderListModel::Listed);
      QSignalSpy read(&model, &TFolderListModel::TagsRead);
      model.SetTagReading(true);
      model.SetFolder(large);
      if (!whileListing) {
        QVERIFY(listed.wait(60000));
        // The test polls until the first file's title is filled, which proves reading has begun,
        // then checks that more reading is still pending.
        QTRY_VERIFY(!model.index(model.RowOf(large + QStringLiteral("/track0000.wv")), kTitle).data().toString().isEmpty());
        QVERIFY(model.TagsPending());
      }
      QVERIFY(model.Listing() == whileListing);
      model.SetFolder(folder);
      // The small folder is listed at once: five files, the subfolder and the broken file, 7 rows
      // in all.
      QCOMPARE(model.rowCount(), files.size() + 2);  // and the subfolder, the broken file
      QVERIFY(read.wait(20000));
      // Twenty rounds give any queued results of the old pass a chance to arrive before the rows
      // and their values are checked again.
      for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();  // anything left of the old pass
      QCOMPARE(model.rowCount(), files.size() + 2);
      for (int row = 0; row < model.rowCount(); ++row) QVERIFY(model.PathAt(row).startsWith(folder + u'/'));
      for (const QString& file : files)
        QCOMPARE(model.index(model.RowOf(file), kTitle).data().toString(), Engine(file).TrackTitle);
    }
  }
};

QTEST_MAIN(TagColumnsTest)
#include "TagColumnsTest.moc"
