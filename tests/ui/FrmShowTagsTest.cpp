// The tag editor on real files in a temporary folder, offscreen, with the dialogs answered.
#include "FrmProgramOptions.h"
#include "FrmShowTags.h"
#include "TagService.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {
// KeepImage is set before the edit runs, so the file's cover is kept unless the edit changes it,
// as onlyACoverTheUserBringsIsResizedToTheCoverWidth does. A failing QVERIFY here leaves only this
// helper, and the calling test goes on.
void Save(const QString& file, const std::function<void(TTagItem&)>& edit) {
  TTagItem item = Read(file);
  item.KeepImage = true;
  edit(item);
  QVERIFY2(SaveAudioTag(item), qPrintable(item.ErrorMsg2));
}

// Every tag item but the title, as mutagen lists them (tests/interop/tag_items.py).
QByteArray MutagenItems(const QString& file) {
  // The interpreter and the script are paths fixed at build time. The wait is limited to 60
  // seconds and only stdout is returned, so a failed run gives an empty array, which the callers'
  // startsWith('{') checks catch.
  QProcess python;
  python.start(QStringLiteral(TAGWRIGHT_PYTHON), {QStringLiteral(TAGWRIGHT_TAG_ITEMS), file});
  python.waitForFinished(60000);
  return python.readAllStandardOutput();
}

// Rows with no item in column 0 are skipped, so the gap check in
// showsTheFileAndStepsThroughTheList only catches items whose text is empty.
QStringList AudioCaptions(const QTableWidget* grid) {
  QStringList captions;
  for (int row = 0; row < grid->rowCount(); ++row)
    if (grid->item(row, 0)) captions << grid->item(row, 0)->text();
  return captions;
}
}  // namespace

class FrmShowTagsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTestRun> run;
  // The four copies made in init, in this order: index 1 is the MP3 and index 2 the FLAC with a
  // cover, which several tests depend on.
  QStringList files;

  // Opens on the global TrackList, so a test that changes TrackList must do so before calling
  // this.
  TFrmShowTags* Open(int index) { return OpenEditor(TrackList, index); }

private Q_SLOTS:
  void init() {
    run = std::make_unique<TTestRun>();
    DM->Options().ConfirmUpdate = true;
    files = {run->Copy(QStringLiteral("stereo.flac"), QStringLiteral("album/1.flac")),
             run->Copy(QStringLiteral("tagged-v23.mp3"), QStringLiteral("album/2.mp3")),
             run->Copy(QStringLiteral("cover.flac"), QStringLiteral("album/3.flac")),
             run->Copy(QStringLiteral("tagged.wv"), QStringLiteral("album/4.wv"))};
    // Every test starts with TrackList holding these four files; tests that need other files
    // replace or extend it.
    TrackList = files;
  }
  void cleanup() {
    DeleteAllWindows();
    run.reset();
  }

  // mp3gain's APEv2 tag on an MP3 can be mended; an ID3v2 tag in front of FLAC (id3v2's) is only shown.
  void theFindingsLineOffersAFixWhereOneExists() {
    // The title is saved before mp3gain runs, so the fix can be shown to keep it. mp3gain must
    // exit with 0, and the gain it wrote must then be readable before the editor opens.
    const QString gained = run->Copy(QStringLiteral("cbr.mp3"), QStringLiteral("album/gain.mp3"));
    Save(gained, [](TTagItem& item) { item.TrackTitle = QStringLiteral("Gained"); });
    QCOMPARE(QProcess::execute(QStringLiteral("mp3gain"), {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("a"), gained}), 0);
    const QString front = run->Copy(QStringLiteral("id3v2-front.flac"), QStringLiteral("album/front.flac"));
    TrackList = {gained, front, files[0]};
    const TTagItem before = Read(gained);
    QVERIFY(!before.TrackGain.isEmpty());

    QPointer<TFrmShowTags> editor = Open(0);
    // The first file is gained.mp3, whose findings line starts with "extra-tag: " and offers the
    // Fix button.
    QVERIFY(editor->ProblemsLabel()->isVisible());
    QVERIFY(editor->ProblemsLabel()->text().startsWith(QLatin1String("extra-tag: ")));
    QPushButton* fix = editor->findChild<QPushButton*>(QStringLiteral("btnFix"));
    QVERIFY(fix->isVisible());
    fix->click();
    // After the fix the editor reads the file again: the APE tag is gone, while the gain value and
    // the title are unchanged.
    QVERIFY(!editor->ProblemsLabel()->isVisible());  // read again: nothing left
    const TTagItem after = Read(gained);
    QVERIFY(!after.APEexist);
    QCOMPARE(after.TrackGain, before.TrackGain);
    QCOMPARE(after.TrackTitle, QStringLiteral("Gained"));

    // The FLAC file with an ID3v2 tag in front shows the same kind of finding and a Fix button,
    // which is not clicked here. The third file has no findings and hides the line.
    editor->Button(QStringLiteral("btnNext"))->click();
    QCOMPARE(editor->FilenameLabel()->text(), front);
    QVERIFY(editor->ProblemsLabel()->text().startsWith(QLatin1String("extra-tag: ")));
    QVERIFY(fix->isVisible());  // the ID3v2 tag in front of FLAC is carried into the comments and removed
    editor->Button(QStringLiteral("btnNext"))->click();
    QVERIFY(!editor->ProblemsLabel()->isVisible());  // a clean file
  }

  void showsTheFileAndStepsThroughTheList() {
    // Index 2 carries a cover. The grid shows the title and the album trimmed, the displayed
    // pixmap fits within 200x200, and "-" marks a file not yet saved.
    QPointer<TFrmShowTags> editor = Open(2);
    QCOMPARE(editor->FilenameLabel()->text(), files[2]);
    const TTagItem item = Read(files[2]);
    QCOMPARE(editor->TagGrid()->Value(0), item.TrackTitle.trimmed());
    QCOMPARE(editor->TagGrid()->Value(2), item.AlbumTitle.trimmed());
    const QStringList captions = AudioCaptions(editor->AudioGrid());
    QCOMPARE(captions.first(), QStringLiteral("AudioType"));
    QVERIFY(!captions.contains(QString()));  // no gaps
    QVERIFY(editor->CoverPanel()->title().startsWith(QStringLiteral("Cover (")));
    QVERIFY(editor->CoverPanel()->title().endsWith(QStringLiteral(" bytes)")));
    QVERIFY(!editor->CoverPanel()->Display()->pixmap().isNull());
    QVERIFY(editor->CoverPanel()->Display()->pixmap().width() <= 200 && editor->CoverPanel()->Display()->pixmap().height() <= 200);
    QVERIFY(!editor->TagChanged());
    QCOMPARE(editor->UpdateBadge()->text(), QStringLiteral("-"));

    // Steps wrap around: from 2 to 3, past the last to 0, and before the first back to 3. Stepping
    // without edits asks nothing, so no message is shown.
    editor->Button(QStringLiteral("btnNext"))->click();
    QCOMPARE(TrackIndex, 3);
    QCOMPARE(editor->FilenameLabel()->text(), files[3]);
    editor->Button(QStringLiteral("btnNext"))->click();
    QCOMPARE(TrackIndex, 0);  // past the last comes the first
    QCOMPARE(editor->CoverPanel()->title(), QStringLiteral("Cover"));  // no picture in this one
    editor->Button(QStringLiteral("btnPrev"))->click();
    QCOMPARE(TrackIndex, 3);  // before the first comes the last
    QVERIFY(run->Presenter.Bodies.isEmpty());
  }

  // Files as the popular taggers leave them, a fresh home folder and the default options: the
  // title typed, Ctrl+S, Escape; mutagen finds every other item as it was.
  QStringList PopularFiles() {
    // The fixture script gets the test data folder and the run's root and prints one file path per
    // line; empty lines are dropped. The next test relies on the order of these lines.
    QProcess python;
    python.start(QStringLiteral(TAGWRIGHT_PYTHON), {QStringLiteral(TAGWRIGHT_TAGGER_FIXTURES),
                                                    QStringLiteral(TAGWRIGHT_TEST_DATA), run->Path(QString())});
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  }

  void aNewUserChangesOnlyWhatTheyTyped() {
    const TProgramOptions& options = DM->Options();
    // The test first confirms that the options are at their defaults, because it checks what a new
    // user with those options gets.
    QVERIFY(!options.RemoveTagBefore && options.PreserveTags && !options.ResizeCover && options.WriteUnicode &&
            !options.ConvertID3);
    const QStringList popular = PopularFiles();
    QCOMPARE(popular.size(), 3);
    for (const QString& file : popular) {
      const QByteArray before = MutagenItems(file);
      QVERIFY2(before.startsWith('{'), qPrintable(file));
      run->Presenter.Bodies.clear();
      QPointer<TFrmShowTags> editor = OpenEditor({file}, 0);
      QVERIFY(QTest::qWaitForWindowActive(editor));
      // Typing "T" into the grid opens the cell editor with that letter already in it, so the rest
      // of the text completes "Typed title".
      QTest::keyClicks(editor->TagGrid(), QStringLiteral("T"));  // typing opens the cell's editor
      QLineEdit* line = editor->TagGrid()->viewport()->findChild<QLineEdit*>();
      QVERIFY(line);
      QTest::keyClicks(line, QStringLiteral("yped title"));
      // Ctrl+S saves text still in the open cell editor, which has not yet been committed to the
      // grid. Exactly one message, the success report, must appear.
      QTest::keyClick(line, Qt::Key_S, Qt::ControlModifier);  // saves what is still being typed
      QCOMPARE(run->Presenter.Bodies.size(), 1);  // "The tag has been updated!", nothing asked
      QVERIFY(run->Presenter.Last().contains(QStringLiteral("The tag has been updated!")));
      // Escape goes to whatever has the focus after the save. Closing must ask nothing, because
      // the edit is already saved.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      QTRY_VERIFY(!editor);
      QCOMPARE(run->Presenter.Bodies.size(), 1);
      QCOMPARE(Read(file).TrackTitle, QStringLiteral("Typed title"));
      // The whole mutagen listing of the other items must match byte for byte what it was before
      // the edit.
      QCOMPARE(MutagenItems(file), before);
    }
  }

  void whatTheOptionsWouldDropIsAskedBeforeSaving() {
    // Takes the second fixture file, a FLAC file holding extra items and extra pictures that
    // RemoveTagBefore would drop.
    const QString flac = PopularFiles().value(1);
    const QByteArray before = MutagenItems(flac);
    DM->Options().RemoveTagBefore = true;
    QPointer<TFrmShowTags> editor = OpenEditor({flac}, 0);
    editor->TagGrid()->SetValue(0, QStringLiteral("New"));
    // Answer 2 cancels the question that names what would be dropped. The file is unchanged, and
    // the edit is still pending.
    run->Presenter.Answers = {2};  // Cancel
    editor->Button(QStringLiteral("btnUpdate"))->click();
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("Saving will remove: 3 non-standard items (ISRC, ORIGINALDATE, MUSICBRAINZ_ALBUMID), 2 other pictures (Back cover, Artist)")));
    QCOMPARE(MutagenItems(flac), before);
    QCOMPARE(Read(flac).TrackTitle, QStringLiteral("Old title"));
    QVERIFY(editor->TagChanged());

    // Answer 1 keeps the extra items for this one save; the option itself stays on afterwards.
    run->Presenter.Answers = {1, 0};  // Keep them, then Continue
    editor->Button(QStringLiteral("btnUpdate"))->click();
    QCOMPARE(Read(flac).TrackTitle, QStringLiteral("New"));
    QCOMPARE(MutagenItems(flac), before);
    QVERIFY(DM->Options().RemoveTagBefore);  // for this save only

    editor->TagGrid()->SetValue(0, QStringLiteral("Clean"));
    // Answer 0 saves with the options in force, so the non-standard items such as ISRC are
    // removed.
    run->Presenter.Answers = {0, 0};  // Save with the options: the user chose clean tags
    editor->Button(QStringLiteral("btnUpdate"))->click();
    QCOMPARE(Read(flac).TrackTitle, QStringLiteral("Clean"));
    QVERIFY(!MutagenItems(flac).contains("ISRC"));
  }

  void unsavedEditsAreNeverDroppedSilently() {
    QPointer<TFrmShowTags> editor = Open(0);
    const QString title = Read(files[0]).TrackTitle;
    editor->TagGrid()->SetValue(0, QStringLiteral("Unsaved"));
    // Escape, the toolbar's close button and a window close all lead to the same question, and
    // Cancel keeps the editor open with the edit still in the grid.
    for (const char* way : {"escape", "toolbar", "window"}) {
      run->Presenter.Answers = {2};  // Cancel: the editor stays with the edit
      if (QByteArray(way) == "escape") QTest::keyClick(editor, Qt::Key_Escape);
      else if (QByteArray(way) == "toolbar") editor->ToolButton(QStringLiteral("btnClose"))->click();
      else editor->close();
      QVERIFY2(run->Presenter.Last().contains(QStringLiteral("You have made changes to the current audiofile!")), way);
      QVERIFY(editor && editor->isVisible());
      QCOMPARE(editor->TagGrid()->Value(0), QStringLiteral("Unsaved"));
    }
    // Discard closes without writing. The window is deleted later, hence QTRY_VERIFY; the file
    // keeps its title.
    run->Presenter.Answers = {1};  // Discard
    editor->close();
    QTRY_VERIFY(!editor);
    QCOMPARE(Read(files[0]).TrackTitle, title);

    editor = Open(0);
    editor->TagGrid()->SetValue(0, QStringLiteral("Saved on the way out"));
    // Save, then Continue, writes the edit while the window closes.
    run->Presenter.Answers = {0, 0};  // Save, Continue
    editor->close();
    QTRY_VERIFY(!editor);
    QCOMPARE(Read(files[0]).TrackTitle, QStringLiteral("Saved on the way out"));
  }

  // Tags shown are written only to the file they were read from: another program's change in
  // between is not overwritten.
  void aFileChangedSinceItWasReadIsNotOverwritten() {
    QPointer<TFrmShowTags> editor = Open(0);
    // metaflac changes the file after the editor has read it, so the save must refuse to write
    // anything: the other program's value stays and the title is not replaced.
    QCOMPARE(QProcess::execute(QStringLiteral("metaflac"), {QStringLiteral("--set-tag=COMPOSER=Other program"), files[0]}), 0);
    editor->TagGrid()->SetValue(0, QStringLiteral("Mine"));
    editor->Button(QStringLiteral("btnUpdate"))->click();
    QVERIFY2(run->Presenter.Last().contains(QStringLiteral("was changed by another program while saving; nothing written")),
             qPrintable(run->Presenter.Last()));
    QCOMPARE(Read(files[0]).Composer, QStringLiteral("Other program"));
    QVERIFY(Read(files[0]).TrackTitle != QStringLiteral("Mine"));
  }

  void removingTheTagAsksFirstAndNamesWhatGoes() {
    QPointer<TFrmShowTags> editor = Open(2);  // with a cover
    const QString title = Read(files[2]).TrackTitle;
    // Answer 1 cancels the removal. The question must name the cover, because this file has one.
    run->Presenter.Answers = {1};  // Cancel
    editor->ToolButton(QStringLiteral("btnRemoveTag"))->click();
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("every tag field, the cover")));
    QCOMPARE(Read(files[2]).TrackTitle, title);
    // Confirming removes the whole tag, both the fields and the cover.
    run->Presenter.Answers = {0, 0};
    editor->ToolButton(QStringLiteral("btnRemoveTag"))->click();
    QVERIFY(Read(files[2]).TrackTitle.isEmpty());
    QVERIFY(Read(files[2]).ImageType.isEmpty());
  }

  void trackAndDiscNumbersMustBeNumbers() {
    QPointer<TFrmShowTags> editor = Open(0);
    const struct {
      int row;
      const char* typed;
      bool accepted;
    } cases[] = {{kTrackNoRow, "7", true}, {kTrackNoRow, "3/12", true}, {kTrackNoRow, "three", false},
                 {kDiscNoRow, "1/2", true}, {kDiscNoRow, "1/", false}, {kBpmRow, "fast", false}};
    // Each case first puts "5" in the row, then commits the typed text through the column delegate
    // directly. A rejected value leaves the 5: "3/12" is kept, but "1/" and "fast" are not.
    for (const auto& c : cases) {
      editor->TagGrid()->SetValue(c.row, QStringLiteral("5"));
      auto* delegate = editor->TagGrid()->itemDelegateForColumn(1);
      const QModelIndex index = editor->TagGrid()->model()->index(c.row, 1);
      auto* line = new QLineEdit(QLatin1String(c.typed));
      delegate->setModelData(line, editor->TagGrid()->model(), index);
      delete line;
      QCOMPARE(editor->TagGrid()->Value(c.row), c.accepted ? QLatin1String(c.typed) : QLatin1String("5"));
    }
  }

  // Files other programs tagged: a new title, and every other item stays as it was, with the
  // options that keep what the editor does not show.
  void changingTheTitleLeavesEveryOtherItem() {
    // These options keep the items the editor does not show and leave the cover's size alone, so
    // only the title should change.
    DM->Options().RemoveTagBefore = false;
    DM->Options().PreserveTags = true;
    DM->Options().ResizeCover = false;
    TrackList = {run->Copy(QStringLiteral("tagged-v24.mp3"), QStringLiteral("other/1.mp3")),
                 run->Copy(QStringLiteral("many-unknown.flac"), QStringLiteral("other/2.flac")),
                 run->Copy(QStringLiteral("tagged.wv"), QStringLiteral("other/3.wv")),
                 run->Copy(QStringLiteral("tagged-alac.m4a"), QStringLiteral("other/4.m4a")),
                 run->Copy(QStringLiteral("tagged.wma"), QStringLiteral("other/5.wma"))};
    // Covers MP3, FLAC, WavPack, M4A and WMA. Each editor is deleted before its file is read back.
    for (int i = 0; i < TrackList.size(); ++i) {
      const QString file = TrackList[i];
      const QByteArray before = MutagenItems(file);
      QVERIFY2(before.startsWith('{'), qPrintable(file));
      QPointer<TFrmShowTags> editor = Open(i);
      editor->TagGrid()->SetValue(0, QStringLiteral("Only this changed"));
      editor->Button(QStringLiteral("btnUpdate"))->click();
      QVERIFY2(run->Presenter.Last().contains(QStringLiteral("The tag has been updated!")), qPrintable(file + run->Presenter.Last()));
      delete editor;
      QCOMPARE(Read(file).TrackTitle, QStringLiteral("Only this changed"));
      QCOMPARE(MutagenItems(file), before);
    }
  }

  void anEditIsSavedAndReadBack() {
    QPointer<TFrmShowTags> editor = Open(0);
    editor->TagGrid()->SetValue(0, QStringLiteral("Blue in Green"));
    editor->TagGrid()->SetValue(kBpmRow, QStringLiteral("96"));
    editor->TagGrid()->SetCompilationChecked(true);
    QVERIFY(editor->TagChanged());
    editor->Button(QStringLiteral("btnUpdate"))->click();
    QVERIFY(run->Presenter.Saw(QStringLiteral("The tag has been updated!")));
    // After a successful save the badge turns to a green "+", the changed flag clears and the
    // callback information records the update.
    QCOMPARE(editor->UpdateBadge()->text(), QStringLiteral("+"));
    QCOMPARE(editor->UpdateBadge()->property("colour").value<QColor>(), QColor(0, 128, 0));
    QVERIFY(!editor->TagChanged());
    QVERIFY(CallBackInformation.Updated);
    const TTagItem saved = Read(files[0]);
    QCOMPARE(saved.TrackTitle, QStringLiteral("Blue in Green"));
    QCOMPARE(saved.BPM, QStringLiteral("96"));
    QCOMPARE(saved.Compilation, QStringLiteral("1"));
    QVERIFY(editor->isVisible());  // stays open unless told otherwise

    run->Presenter.Bodies.clear();
    // A second Update with nothing changed is refused with "Nothing to save".
    editor->Button(QStringLiteral("btnUpdate"))->click();
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("The tag was not saved!<BR>Nothing to save.")));
  }

  void untrimmedValuesAreNoChangesAndYesSavesAndStays() {
    // Another tool left blanks around the title: shown trimmed, kept as they are unless edited.
    QCOMPARE(QProcess::execute(QStringLiteral("id3v2"), {QStringLiteral("-t"), QStringLiteral("  Padded  "), files[1]}), 0);
    QPointer<TFrmShowTags> editor = Open(1);
    QCOMPARE(editor->TagGrid()->Value(0), QStringLiteral("Padded"));
    QVERIFY(!editor->TagChanged());
    editor->TagGrid()->SetValue(1, QStringLiteral("Edited"));
    // Answer 0 saves and stays on file 1. The title is written back with its blanks because only
    // the artist was edited.
    run->Presenter.Answers = {0, 0};  // "Yes" to the question, "Continue" to the confirmation
    editor->Button(QStringLiteral("btnNext"))->click();
    QVERIFY(run->Presenter.Bodies.first().contains(QStringLiteral("You have made changes to the current audiofile!")));
    QCOMPARE(TrackIndex, 1);
    QCOMPARE(Read(files[1]).TrackArtist, QStringLiteral("Edited"));
    QCOMPARE(Read(files[1]).TrackTitle, QStringLiteral("  Padded  "));
    QVERIFY(!editor->TagChanged());
    // With nothing pending, Next steps on to file 2 without asking.
    editor->Button(QStringLiteral("btnNext"))->click();
    QCOMPARE(TrackIndex, 2);

    // "Cancel" neither saves nor steps.
    editor->TagGrid()->SetValue(0, QStringLiteral("Kept"));
    // Cancel keeps both the index and the typed value.
    run->Presenter.Answers = {2};
    editor->Button(QStringLiteral("btnPrev"))->click();
    QCOMPARE(TrackIndex, 2);
    QCOMPARE(editor->TagGrid()->Value(0), QStringLiteral("Kept"));

    // "No" steps on without saving.
    editor->TagGrid()->SetValue(0, QStringLiteral("Dropped"));
    // "No" steps back to file 1 and drops the edit of file 2.
    run->Presenter.Answers = {1};
    editor->Button(QStringLiteral("btnPrev"))->click();
    QCOMPARE(TrackIndex, 1);
    QVERIFY(Read(files[2]).TrackTitle != QStringLiteral("Dropped"));
  }

  void exitOnUpdateClosesOnlyAfterSuccess() {
    DM->Options().ExitOnUpdate = true;
    DM->Options().RemoveTagBefore = false;
    QPointer<TFrmShowTags> editor = Open(0);
    editor->TagGrid()->SetValue(0, QStringLiteral("X"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);
    editor->Button(QStringLiteral("btnPasteImage"))->click();
    const QString tempDir = APPinformation.TempDir;
    // The cover must be written through TempDir, so pointing it at a missing folder makes the save
    // fail. TempDir is restored right after the click so that later saves work.
    APPinformation.TempDir = run->Path(QStringLiteral("missing/"));  // the cover cannot be written: the save fails
    editor->Button(QStringLiteral("btnUpdate"))->click();
    APPinformation.TempDir = tempDir;
    QVERIFY(run->Presenter.Saw(QStringLiteral("Error saving the tags")));
    // A failed save keeps the window open and does not record an update, even with ExitOnUpdate
    // on.
    QVERIFY(editor && editor->isVisible());
    QVERIFY(!CallBackInformation.Updated);

    editor->TagGrid()->SetValue(1, QStringLiteral("Y"));
    editor->Button(QStringLiteral("btnUpdate"))->click();
    // With ExitOnUpdate on, a successful save closes the editor, and its later deletion clears the
    // QPointer.
    QTRY_VERIFY(!editor);  // closed and deleted
    QCOMPARE(Read(files[0]).TrackArtist, QStringLiteral("Y"));
  }

  void removalConfirmsAndRereads() {
    QPointer<TFrmShowTags> editor = Open(1);
    QVERIFY(!editor->TagGrid()->Value(0).isEmpty());
    // No answers are queued before the click. The grid is read again after removal, so the title
    // cell turns empty.
    editor->ToolButton(QStringLiteral("btnRemoveTag"))->click();
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("The tag has been removed!")));
    QVERIFY(editor->TagGrid()->Value(0).isEmpty());
    QVERIFY(Read(files[1]).TrackTitle.isEmpty());
    QVERIFY(CallBackInformation.Updated);
  }

  // A rejected value reverts to what the cell held before and shows a message; "2010-1" and "121"
  // do this. "2010-13-99" and "abcd" are stored without a message, and a tempo of 0 is stored as
  // empty.
  void validation_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    const QString years = QStringLiteral("Valid values are: YYYY or YYYY-MM or YYYY-MM-DD");
    const QString range = QStringLiteral("Valid range is 1 to 120");
    QTest::newRow("year of six") << kReleasedRow << "2010-1" << "1999" << years;
    QTest::newRow("year of ten") << kReleasedRow << "2010-13-99" << "2010-13-99" << QString();
    QTest::newRow("four letters") << kReleasedRow << "abcd" << "abcd" << QString();
    QTest::newRow("empty year") << kReleasedRow << "" << "" << QString();
    QTest::newRow("tempo 0") << kBpmRow << "0" << "" << QString();
    QTest::newRow("tempo 121") << kBpmRow << "121" << "90" << range;
    QTest::newRow("tempo 120") << kBpmRow << "120" << "120" << QString();
    QTest::newRow("empty tempo") << kBpmRow << "" << "" << QString();
  }

  void validation() {
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QPointer<TFrmShowTags> editor = Open(0);
    TTagGrid* grid = editor->TagGrid();
    // Both rows are given known values first, so a rejected entry has a known value to revert to.
    grid->SetValue(kReleasedRow, QStringLiteral("1999"));
    grid->SetValue(kBpmRow, QStringLiteral("90"));
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    QLineEdit* line = grid->viewport()->findChild<QLineEdit*>();
    QVERIFY(line);
    line->setText(typed);
    // If the cell editor is a spin box, its text is interpreted before Return, so the typed value
    // is what gets committed.
    if (auto* spin = grid->viewport()->findChild<QSpinBox*>()) spin->interpretText();
    QTest::keyClick(line, Qt::Key_Return);
    QTRY_COMPARE(grid->Value(row), stored);
    // The editor must also disappear, which shows that Return ended the edit even when the value
    // was rejected.
    QTRY_VERIFY(!grid->viewport()->findChild<QLineEdit*>());
    if (message.isEmpty()) {
      QVERIFY(run->Presenter.Bodies.isEmpty());
    } else {
      QVERIFY(run->Presenter.Last().contains(QStringLiteral("Incorrect value \"%1\".").arg(typed)));
      QVERIFY(run->Presenter.Last().contains(message));
    }
  }

  void theMemoKeepsItsTextOnSaveOnly() {
    QPointer<TFrmShowTags> editor = Open(0);
    TTagGrid* grid = editor->TagGrid();
    const QString before = grid->Value(kCommentRow);
    // Cancel runs first and must keep the original text; Save then stores the two lines. The first
    // letter of the button's name tells which result to expect.
    for (const char* button : {"Cancel", "Save"}) {
      grid->setCurrentCell(kCommentRow, 1);
      grid->editItem(grid->item(kCommentRow, 1));
      auto* memo = grid->viewport()->findChild<TMemoEditor*>();
      QVERIFY(memo);
      QVERIFY(memo->findChild<QLabel*>()->text().startsWith(QStringLiteral("Edit ")));
      memo->SetText(QStringLiteral("line one\nline two"));
      memo->findChild<QPushButton*>(QLatin1String(button))->click();
      QTRY_VERIFY(!grid->viewport()->findChild<TMemoEditor*>());
      QCOMPARE(grid->Value(kCommentRow), button[0] == 'S' ? QStringLiteral("line one\nline two") : before);
    }
  }

  // Each kind of line break survives the memo, and a Save without an edit changes nothing.
  void theMemoKeepsTheTextsLineBreaks() {
    // CRLF, LF and CR breaks are each written by the Save helper, then shown and saved through the
    // memo unchanged.
    for (const QString& text : {QStringLiteral("one\r\ntwo"), QStringLiteral("one\ntwo"), QStringLiteral("one\rtwo")}) {
      Save(files[0], [&](TTagItem& item) { item.Comment = text; });
      QPointer<TFrmShowTags> editor = Open(0);
      TTagGrid* grid = editor->TagGrid();
      QCOMPARE(grid->Value(kCommentRow), text);
      grid->setCurrentCell(kCommentRow, 1);
      grid->editItem(grid->item(kCommentRow, 1));
      auto* memo = grid->viewport()->findChild<TMemoEditor*>();
      QVERIFY(memo);
      QCOMPARE(memo->Text(), text);
      memo->findChild<QPushButton*>(QStringLiteral("Save"))->click();
      QTRY_VERIFY(!grid->viewport()->findChild<TMemoEditor*>());
      QCOMPARE(grid->Value(kCommentRow), text);
      // Saving the memo unedited must not count as a change, which fails if any line break is
      // converted.
      QVERIFY(!editor->TagChanged());
      delete editor;
    }
  }

  // Right after opening, typing goes into the Track Title; Enter stores a value and moves on.
  void typingStartsAtTheTitleAndEnterGoesDown() {
    QPointer<TFrmShowTags> editor = Open(0);
    TTagGrid* grid = editor->TagGrid();
    QCOMPARE(grid->currentRow(), 0);
    // Column 1 holds the values, so the title's value cell is current when the editor opens.
    QCOMPARE(grid->currentColumn(), 1);
    QTest::keyClicks(grid, QStringLiteral("X"));
    QLineEdit* line = grid->viewport()->findChild<QLineEdit*>();
    QVERIFY(line);
    QTest::keyClick(line, Qt::Key_Return);
    QTRY_COMPARE(grid->Value(0), QStringLiteral("X"));
    // Enter stores the value and moves the current cell one row down, staying in the value column.
    QCOMPARE(grid->currentRow(), 1);
    QCOMPARE(grid->currentColumn(), 1);
  }

  // A display option changed through the editor's own Options button applies to it at once.
  void optionsChangedFromTheEditorApplyAtOnce() {
    DM->Options().NoHorizontal = false;
    QPointer<TFrmShowTags> editor = Open(0);
    // The timer is queued before the click, so it finds the options window only if the click keeps
    // that window open inside its own event loop; the test depends on that.
    QTimer::singleShot(0, [] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* options = qobject_cast<TFrmProgramOptions*>(window)) {
          options->findChild<QCheckBox*>(QStringLiteral("cbNoHorizontal"))->setChecked(true);
          options->findChild<QPushButton*>(QStringLiteral("btnUpdate"))->click();
        }
    });
    editor->ToolButton(QStringLiteral("btnOptions"))->click();
    QVERIFY(DM->Options().NoHorizontal);
    TTagGrid* grid = editor->TagGrid();
    grid->setCurrentCell(kCommentRow, 1);
    grid->editItem(grid->item(kCommentRow, 1));
    auto* memo = grid->viewport()->findChild<TMemoEditor*>();
    QVERIFY(memo);
    // With NoHorizontal on, the memo wraps its lines at the widget's width.
    QCOMPARE(memo->findChild<QPlainTextEdit*>()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  }

  // No button caption is cut off, in the editor or in the options window it opens.
  void everyButtonCaptionFits() {
    QPointer<TFrmShowTags> editor = Open(0);
    // The options window is made a child of the editor and shown, so both windows' buttons are
    // measured at their real sizes.
    auto* options = new TFrmProgramOptions(DM->Options(), DM->Global(), editor);
    options->show();
    for (QWidget* window : {static_cast<QWidget*>(editor), static_cast<QWidget*>(options)})
      for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // Hidden buttons and buttons without text are skipped; each remaining caption's width must
        // fit inside the button's contents rectangle.
        if (!button->isVisible() || button->text().isEmpty()) continue;
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(needed <= button->contentsRect().width(),
                 qPrintable(QStringLiteral("%1: %2 > %3").arg(button->text()).arg(needed).arg(button->contentsRect().width())));
      }
    options->close();
  }

  void theWindowPositionIsKept() {
    QPointer<TFrmShowTags> editor = Open(0);
    // The position is written when the window closes, under the WindowPosition section, as Left
    // and Top.
    editor->move(120, 80);
    editor->close();
    QCOMPARE(DM->ProgramRegistry().ReadInteger(QStringLiteral("WindowPosition"), QStringLiteral("frmShowTags.Left"), 0), 120);
    QCOMPARE(DM->ProgramRegistry().ReadInteger(QStringLiteral("WindowPosition"), QStringLiteral("frmShowTags.Top"), 0), 80);
  }

  void aFirstReadThatFailsClosesTheWindow() {
    TrackList = {run->Path(QStringLiteral("album/missing.flac"))};
    // A file that cannot be read makes the editor close itself. The deletion comes later, hence
    // QTRY_VERIFY.
    QPointer<TFrmShowTags> editor = Open(0);
    QTRY_VERIFY(!editor);
    QVERIFY(run->Presenter.Saw(QStringLiteral("Error reading audiofile")));
  }

  void aFailedStepWritesNothingOfTheFileBefore() {
    // The bad file is inserted at index 1, so the step from index 0 lands on it, and TrackList[2]
    // is the next good file.
    TrackList.insert(1, run->Copy(QStringLiteral("zero-sample-rate.flac"), QStringLiteral("album/bad.flac")));
    QPointer<TFrmShowTags> editor = Open(0);
    editor->Button(QStringLiteral("btnNext"))->click();
    QVERIFY(run->Presenter.Saw(QStringLiteral("Error reading audiofile")));
    // After the failed read the grid stays empty, and both Update and Remove Tag are disabled, so
    // nothing can be written to the file stepped away from.
    QVERIFY(editor->TagGrid()->Value(0).isEmpty());
    QVERIFY(!editor->Button(QStringLiteral("btnUpdate"))->isEnabled());
    QVERIFY(!editor->ToolButton(QStringLiteral("btnRemoveTag"))->isEnabled());
    editor->Button(QStringLiteral("btnNext"))->click();  // the next good file works again
    QCOMPARE(editor->FilenameLabel()->text(), TrackList[2]);
    QVERIFY(editor->Button(QStringLiteral("btnUpdate"))->isEnabled());
  }

  void stepsNeedTwoFiles() {
    TrackList = {files[0]};
    QPointer<TFrmShowTags> editor = Open(0);
    // With a single file, Next and Prev are both disabled.
    QVERIFY(!editor->Button(QStringLiteral("btnNext"))->isEnabled());
    QVERIFY(!editor->Button(QStringLiteral("btnPrev"))->isEnabled());
  }

  void onlyACoverTheUserBringsIsResizedToTheCoverWidth() {
    QTemporaryDir pictures;
    QImage picture(500, 333, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString jpeg = pictures.filePath(QStringLiteral("big.jpg"));
    QVERIFY(picture.save(jpeg));
    // KeepImage false with ImageFn set stores the 500x333 JPEG as the file's cover before resizing
    // is turned on.
    Save(files[0], [&](TTagItem& item) {
      item.ImageFn = jpeg;
      item.KeepImage = false;
    });
    DM->Options().ResizeCover = true;
    DM->Options().CoverWidth = 200;
    QPointer<TFrmShowTags> editor = Open(0);
    QCOMPARE(editor->CoverPanel()->Caption(), QStringLiteral("JPG: 500x333"));
    // The display scales to CoverWidth, keeping the ratio: 333 times 200 divided by 500 gives
    // 133.2, shown as 133.
    QCOMPARE(editor->CoverPanel()->Display()->pixmap().size(), QSize(200, 133));
    editor->TagGrid()->SetValue(0, QStringLiteral("Title only"));
    editor->Button(QStringLiteral("btnUpdate"))->click();
    // Reads the stored cover into the temporary folder and gives its size and encoding. A failed
    // read gives an invalid size and an empty format.
    const auto storedSize = [&] {
      TTagItem item;
      item.Filename = files[0];
      item.TmpDir = pictures.path();
      return ReadAudioTag(item, true) ? std::pair(QImageReader(item.ImageFn).size(), QImageReader(item.ImageFn).format())
                                      : std::pair(QSize(), QByteArray());
    };
    // A save that changes only the title leaves the file's own cover at its full size.
    QCOMPARE(storedSize(), std::pair(QSize(500, 333), QByteArray("jpeg")));  // the file's own cover

    const QString added = pictures.filePath(QStringLiteral("added.jpg"));
    QVERIFY(picture.save(added));
    editor->CoverPanel()->SetImageFileChooser([&](QWidget*, const QString&) { return added; });
    editor->Button(QStringLiteral("btnAddImage"))->click();
    editor->Button(QStringLiteral("btnUpdate"))->click();
    // A cover the user adds is stored resized to CoverWidth, 200x133, and still as a JPEG.
    QCOMPARE(storedSize(), std::pair(QSize(200, 133), QByteArray("jpeg")));
  }
};

QTEST_MAIN(FrmShowTagsTest)
#include "FrmShowTagsTest.moc"
