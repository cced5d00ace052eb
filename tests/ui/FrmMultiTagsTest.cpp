// Several files at once: selected in the browser, edited together, saved one by one.
#include "FrmBatchTool.h"
#include "FrmMain.h"
#include "FrmMultiTags.h"
#include "MultiEditing.h"
#include "TagService.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QTableWidget>
#include <QtTest>

namespace {
// Every tag item but the title, as mutagen lists them (tests/interop/tag_items.py).
QJsonObject MutagenItems(const QString& file) {
  // The Python helper is run on the file and its standard output is parsed as JSON; after 60
  // seconds, or if the output is not a JSON object, an empty object comes back and the comparisons
  // below fail.
  QProcess python;
  python.start(QStringLiteral(TAGWRIGHT_PYTHON), {QStringLiteral(TAGWRIGHT_TAG_ITEMS), file});
  python.waitForFinished(60000);
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The keys a genre or album artist is stored under in the formats of these tests.
const QStringList kEditedKeys = {QStringLiteral("TCON"), QStringLiteral("TPE2"), QStringLiteral("GENRE"),
                                 QStringLiteral("ALBUMARTIST"), QStringLiteral("Album Artist"), QStringLiteral("Genre")};
// An unreadable file gives an empty byte array, which cannot match a real file's earlier contents.
QByteArray Contents(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class FrmMultiTagsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTestRun> run;
  QStringList files;

  // The editor has no parent; tests hold it through QPointer, so a window that deletes itself on
  // close shows up as null.
  TFrmMultiTags* Open() {
    auto* editor = new TFrmMultiTags(DM->Options(), DM->Global(), files);
    editor->show();
    return editor;
  }

private Q_SLOTS:
  void init() {
    run = std::make_unique<TTestRun>();
    // ConfirmUpdate is turned on in every test, so saves run with confirmation switched on.
    DM->Options().ConfirmUpdate = true;
    // Two FLAC files and one MP3, all in the "album" folder, which the browser tests use as their
    // start folder.
    files = {run->Copy(QStringLiteral("stereo.flac"), QStringLiteral("album/1.flac")),
             run->Copy(QStringLiteral("tagged-v23.mp3"), QStringLiteral("album/2.mp3")),
             run->Copy(QStringLiteral("cover.flac"), QStringLiteral("album/3.flac"))};
  }
  void cleanup() {
    DeleteAllWindows();
    run.reset();
  }

  void theBrowserOpensTheSelectedFilesTogether() {
    DM->ProgramRegistry().WriteString(QString(), QStringLiteral("StartFolder"), run->Path(QStringLiteral("album")));
    TFrmMain main(DM->Options(), DM->Global());
    main.show();
    QTRY_COMPARE(main.ListEntries().size(), 3);
    QStringList opened;
    // The opener only records the list it is given, so the test sees which files would have been
    // opened together.
    main.SetMultiEditorOpener([&](const QStringList& list) { opened = list; });
    QVERIFY(main.SelectFilesInList({files[0], files[2]}));
    main.ToolButton(QStringLiteral("btnShowTag"))->click();
    // Files 0 and 2 are handed over together, in list order.
    QCOMPARE(opened, (QStringList{files[0], files[2]}));
    auto* list = main.findChild<QAbstractItemView*>(QStringLiteral("ShellListDetails"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);  // Ctrl+A, then Enter
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(opened, files);
  }

  void sharedValuesShowAndDifferentOnesAreMarked() {
    QPointer<TFrmMultiTags> editor = Open();
    QCOMPARE(editor->FilesLabel()->text(), QStringLiteral("3 files"));
    QCOMPARE(editor->FilesLabel()->toolTip(), files.join(u'\n'));
    // Row 0 is the title; because the three titles differ, it is marked and shows an empty value.
    QVERIFY(editor->TagGrid()->IsDifferent(0));  // titles differ
    QCOMPARE(editor->TagGrid()->Value(0), QString());
    QCOMPARE(editor->CoverPanel()->title(), QStringLiteral("Cover (Different covers)"));
    // The audio grid counts shared values, and with two FLAC files among the three a count of 2 is
    // expected in the codec line.
    QVERIFY(editor->AudioGrid()->item(1, 1)->text().contains(QStringLiteral("Codec File (2), ")));
    // Showing the files' values does not count as an edit.
    QVERIFY(!editor->TagChanged());
  }

  void anEditedFieldReachesEveryFileAndNothingElseChanges() {
    // The mutagen items and titles are read before the editor opens, so each file can be compared
    // with its own earlier state.
    QList<QJsonObject> before;
    QStringList titles;
    for (const QString& file : files) {
      before << MutagenItems(file);
      titles << Read(file).TrackTitle;
    }
    QPointer<TFrmMultiTags> editor = Open();
    editor->TagGrid()->SetValue(5, QStringLiteral("Jazz"));  // Genre
    editor->TagGrid()->SetValue(3, QStringLiteral("The Band"));  // Album Artist
    QVERIFY(editor->TagChanged());
    editor->SaveButton()->click();
    // The summary gives the saved and failed counts.
    QVERIFY2(run->Presenter.Last().contains(QStringLiteral("3 saved, 0 failed")), qPrintable(run->Presenter.Last()));
    for (int i = 0; i < files.size(); ++i) {
      const TTagItem item = Read(files[i]);
      QCOMPARE(item.Genre, QStringLiteral("Jazz"));
      QCOMPARE(item.AlbumArtist, QStringLiteral("The Band"));
      QCOMPARE(item.TrackTitle, titles[i]);  // "<different values>" is never written
      const QJsonObject after = MutagenItems(files[i]);
      // The keys before and after are joined so that an added or dropped item is also caught; a
      // key on only one side reads as undefined and fails the comparison, while the keys for genre
      // and album artist are skipped.
      for (const QString& key : after.keys() + before[i].keys())
        if (!kEditedKeys.contains(key)) QVERIFY2(after.value(key) == before[i].value(key), qPrintable(files[i] + u' ' + key));
    }
    // After a full save the editor no longer holds unsaved changes.
    QVERIFY(!editor->TagChanged());
  }

  // The panel shows no cover for them, yet a save that removes the tag first must not take
  // that as "no cover": the question names the covers it would drop, and Keep them keeps each.
  void differentCoversLeftAloneStayEachFilesOwn() {
    // With the tag removed before writing, the covers survive only if the save puts them back.
    DM->Options().RemoveTagBefore = true;
    QList<QJsonObject> before;
    for (const QString& file : files) before << MutagenItems(file);
    QPointer<TFrmMultiTags> editor = Open();
    editor->TagGrid()->SetValue(5, QStringLiteral("Jazz"));  // Genre
    run->Presenter.Answers = {1, 0};  // Keep them, then Continue
    editor->SaveButton()->click();
    // The question names the front cover, the cover the save would drop.
    QVERIFY2(run->Presenter.Saw(QStringLiteral("the front cover")), qPrintable(run->Presenter.Bodies.join(u'\n')));
    for (int i = 0; i < files.size(); ++i) {
      QCOMPARE(Read(files[i]).Genre, QStringLiteral("Jazz"));
      const QJsonObject after = MutagenItems(files[i]);
      for (const QString& key : after.keys() + before[i].keys())
        if (!kEditedKeys.contains(key)) QVERIFY2(after.value(key) == before[i].value(key), qPrintable(files[i] + u' ' + key));
    }
  }

  // Whole file contents are kept, so the undo can be checked byte for byte and not just by tag
  // values.
  void ctrlZInTheBrowserUndoesTheMultiFileSaveAfterAsking() {
    QList<QByteArray> before;
    for (const QString& file : files) before << Contents(file);
    QPointer<TFrmMultiTags> editor = Open();
    editor->TagGrid()->SetValue(5, QStringLiteral("Jazz"));  // Genre
    editor->SaveButton()->click();
    QCOMPARE(Read(files[2]).Genre, QStringLiteral("Jazz"));
    // The editor is deleted before the browser opens, so only the browser can take the Ctrl+Z.
    delete editor;
    DM->ProgramRegistry().WriteString(QString(), QStringLiteral("StartFolder"), run->Path(QStringLiteral("album")));
    TFrmMain main(DM->Options(), DM->Global());
    main.show();
    QTRY_COMPARE(main.ListEntries().size(), 3);
    main.activateWindow();
    // The shortcut only reaches a window that is active, so the test waits for that first.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    for (const int answer : {1, 0}) {  // Cancel first: nothing changes; then Undo
      run->Presenter.Answers = {answer};
      QTest::keyClick(&main, Qt::Key_Z, Qt::ControlModifier);
      // Both times the question names the three files before anything is undone.
      QVERIFY2(run->Presenter.Last().contains(QStringLiteral("Undo: tags of 3 files")), qPrintable(run->Presenter.Last()));
      for (const QString& file : files) QVERIFY2(run->Presenter.Last().contains(file), qPrintable(file));
      // Answer 1 is Cancel, and the saved genre is still there afterwards.
      if (answer == 1) QCOMPARE(Read(files[0]).Genre, QStringLiteral("Jazz"));
    }
    // After Undo each file is byte-identical to its contents from before the save.
    for (int i = 0; i < files.size(); ++i) QVERIFY2(Contents(files[i]) == before[i], qPrintable(files[i]));
    QTest::keyClick(&main, Qt::Key_Z, Qt::ControlModifier);
    // The undo was used up, so a second Ctrl+Z has nothing to restore.
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("Nothing to undo")));
  }

  void aCancelledSaveSaysWhichFilesWereSaved() {
    QPointer<TFrmMultiTags> editor = Open();
    // The stop request is asked with each file's index; it says stop from index 1 on, so only the
    // first file is written and the other two are counted as not saved.
    editor->SetStopRequest([](int index) { return index >= 1; });
    editor->TagGrid()->SetValue(5, QStringLiteral("Blues"));
    editor->SaveButton()->click();
    QVERIFY2(run->Presenter.Last().contains(QStringLiteral("1 saved, 0 failed, 2 not saved")), qPrintable(run->Presenter.Last()));
    QCOMPARE(Read(files[0]).Genre, QStringLiteral("Blues"));
    QVERIFY(Read(files[1]).Genre != QStringLiteral("Blues"));
    QVERIFY(editor->TagChanged());  // the edit stays, to be saved to the rest
  }

  void aFailureInTheMiddleIsReportedAndTheOthersAreSaved() {
    // Making the second file read-only makes its write fail, while the first and third still save.
    QFile::setPermissions(files[1], QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QPointer<TFrmMultiTags> editor = Open();
    editor->TagGrid()->SetValue(5, QStringLiteral("Soul"));
    editor->SaveButton()->click();
    const QString summary = run->Presenter.Last();
    QVERIFY2(summary.contains(QStringLiteral("2 saved, 1 failed")), qPrintable(summary));
    // The summary names the file that failed.
    QVERIFY(summary.contains(QFileInfo(files[1]).fileName()));
    QCOMPARE(Read(files[0]).Genre, QStringLiteral("Soul"));
    QCOMPARE(Read(files[2]).Genre, QStringLiteral("Soul"));
  }

  // Each tool previews old -> new before it writes; names that do not fit are listed and left alone.
  void theToolsPreviewThenWrite() {
    // The first file is renamed into a track, artist and title pattern so that exactly one name
    // fits.
    const QString named = run->Path(QStringLiteral("album/07 - Miles - So What.flac"));
    QVERIFY(QFile::rename(files[0], named));
    files[0] = named;
    TFrmBatchTool fromNames(TBatchTool::TagsFromNames, DM->Options(), files);
    fromNames.show();
    // Column 2 of the preview shows the new values, or why a file is left alone.
    QCOMPARE(fromNames.Preview()->item(0, 2)->text(), QStringLiteral("07 | Miles | So What"));
    QCOMPARE(fromNames.Preview()->item(1, 2)->text(), QStringLiteral("the name does not match the pattern"));
    const QString before = Read(files[1]).TrackTitle;
    // Apply saves only the file whose name fits; the two that do not are counted as failed and
    // their tags stay as they were.
    const TBatchOutcome fromOutcome = fromNames.Apply();
    QCOMPARE(fromOutcome.Saved, QStringList{files[0]});
    QCOMPARE(fromOutcome.Failed.size(), 2);
    QCOMPARE(Read(files[0]).TrackTitle, QStringLiteral("So What"));
    QCOMPARE(Read(files[1]).TrackTitle, before);

    TFrmBatchTool numbers(TBatchTool::NumberTracks, DM->Options(), files);
    numbers.findChild<QCheckBox*>()->setChecked(true);  // with the total
    // With the total on, each number is position/count, so the third file gets 3/3 and the second
    // 2/3.
    QCOMPARE(numbers.Preview()->item(2, 2)->text(), QStringLiteral("3/3"));
    numbers.Apply();
    QCOMPARE(Read(files[1]).TrackNo, QStringLiteral("2/3"));

    TFrmBatchTool names(TBatchTool::NamesFromTags, DM->Options(), files);
    names.Pattern()->setText(QStringLiteral("%track%"));
    // The numbering just written, 1/3 for the first file, appears in the name as 01 and the
    // extension is kept.
    QCOMPARE(names.Preview()->item(0, 2)->text(), QStringLiteral("01.flac"));
    const TBatchOutcome renamed = names.Apply();
    QCOMPARE(renamed.Saved.size(), 3);
    QVERIFY(QFileInfo::exists(run->Path(QStringLiteral("album/02.mp3"))));
    // After renaming, the tool's file list holds the new paths.
    QCOMPARE(names.Files().value(1), run->Path(QStringLiteral("album/02.mp3")));
  }

  void aFileThatCannotBeReadIsNamedAndTheWindowCloses() {
    // The second file is deleted before opening, so it cannot be read.
    QFile::remove(files[1]);
    QPointer<TFrmMultiTags> editor = Open();
    // The window closes by itself, leaving the QPointer null; no unsaved-changes question is
    // asked, since nothing was edited.
    QTRY_VERIFY(!editor);
    QVERIFY(run->Presenter.Last().contains(QFileInfo(files[1]).fileName()));
    QVERIFY(!run->Presenter.Saw(QStringLiteral("You have made changes")));
  }

  void unsavedEditsAreNotDroppedSilently() {
    QPointer<TFrmMultiTags> editor = Open();
    editor->TagGrid()->SetValue(5, QStringLiteral("Funk"));
    // Answer 2 is Cancel: the close is refused and the window stays open with its edit.
    run->Presenter.Answers = {2};  // Cancel
    editor->close();
    QVERIFY(editor && editor->isVisible());
    // Answer 1 is Discard: the window closes and deletes itself, and nothing is written.
    run->Presenter.Answers = {1};  // Discard
    editor->close();
    QTRY_VERIFY(!editor);
    QVERIFY(Read(files[0]).Genre != QStringLiteral("Funk"));
  }
};

QTEST_MAIN(FrmMultiTagsTest)
#include "FrmMultiTagsTest.moc"
