// The main window as a folder browser over a real folder, offscreen.
#include "FrmMain.h"
#include "FrmNsTags.h"
#include "FrmProgramOptions.h"
#include "FrmShowTags.h"
#include "NativeFile.h"
#include "TagGrid.h"
#include "PathUtilities.h"
#include "UiTestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

class FrmMainTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTestRun> run;
  QString folder;
  QStringList audio;

  std::unique_ptr<TFrmMain> Start(const QString& startFolder) {
    // Storing the start folder before construction means the new window reads it as its first
    // folder; each test therefore sets it before calling this helper.
    DM->ProgramRegistry().WriteString(QString(), QStringLiteral("StartFolder"), startFolder);
    auto main = std::make_unique<TFrmMain>(DM->Options(), DM->Global());
    main->show();
    return main;
  }

private Q_SLOTS:
  // Each test gets a fresh run with four audio files in name order, an audio file one folder down,
  // a JPEG beside the audio files and an empty second folder, so the list holds six entries: two
  // folders and four audio files.
  void init() {
    run = std::make_unique<TTestRun>();
    folder = run->Path(QStringLiteral("music"));
    audio = {run->Copy(QStringLiteral("stereo.flac"), QStringLiteral("music/1 first.flac")),
             run->Copy(QStringLiteral("tagged-v23.mp3"), QStringLiteral("music/2 second.mp3")),
             run->Copy(QStringLiteral("cover.flac"), QStringLiteral("music/3 third.flac")),
             run->Copy(QStringLiteral("tagged.wv"), QStringLiteral("music/4 fourth.wv"))};
    run->Copy(QStringLiteral("stereo.ogg"), QStringLiteral("music/a disc/inside.ogg"));
    run->Copy(QStringLiteral("cover.jpg"), QStringLiteral("music/folder.jpg"));
    QDir(folder).mkdir(QStringLiteral("b extras"));
  }
  // Windows are destroyed before the run is reset.
  void cleanup() {
    DeleteAllWindows();
    run.reset();
  }

  void listsFoldersAndAudioFilesOnly() {
    auto main = Start(folder);
    // The list fills asynchronously, so the count is polled until all six entries appear; reading
    // it at once could see a partly filled list.
    QTRY_COMPARE(main->ListEntries().size(), 6);
    const QStringList entries = main->ListEntries();
    // Folders come first, in name order, and the audio files follow in name order; folder.jpg is
    // left out, which is why six entries are expected and not seven.
    QCOMPARE(entries.mid(0, 2), (QStringList{folder + QStringLiteral("/a disc"), folder + QStringLiteral("/b extras")}));
    QCOMPARE(entries.mid(2), audio);
    QCOMPARE(main->PathLabel()->text(), folder);
    QCOMPARE(main->ShellCombo()->currentText(), folder);
    // Focus makes a folder of the tree current once the tree has read its folders.
    QTreeView* tree = main->ShellTree();
    // Focus can only make a folder current once the tree's model has rows under its root, so the
    // test waits for them before sending the event.
    QTRY_VERIFY(tree->model()->rowCount(tree->rootIndex()) > 0);
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(tree, &focus);
    QVERIFY(tree->currentIndex().isValid());
    QCOMPARE(main->ListFolder(), folder);
    // The title is the application name followed by its version in parentheses.
    QCOMPARE(main->windowTitle(), APPinformation.Name + QStringLiteral(" (") + APPinformation.Version + QStringLiteral(")"));
  }

  void openingTheThirdFileFillsTheTrackListAndNextGoesToTheFourth() {
    auto main = Start(folder);
    QTRY_COMPARE(main->ListEntries().size(), 6);
    // The third file, index 2, is selected so that Next has exactly one file left to step to.
    QVERIFY(main->SelectInList(audio[2]));
    QString stepped;
    // The click below opens the editor modally and returns only after it closes, so the checks are
    // queued on a zero timer first and run inside the editor's own event loop.
    QTimer::singleShot(0, this, [&] {
      auto* editor = QApplication::activeModalWidget() ? qobject_cast<TFrmShowTags*>(QApplication::activeModalWidget()) : nullptr;
      QTRY_VERIFY(editor = qobject_cast<TFrmShowTags*>(QApplication::activeModalWidget()));
      editor->Button(QStringLiteral("btnNext"))->click();
      stepped = editor->FilenameLabel()->text();
      editor->close();
    });
    main->ToolButton(QStringLiteral("btnShowTag"))->click();
    // Opening from the browser hands over the whole audio list as the track list; Next moved from
    // index 2 to 3, so both the label and TrackIndex point at the fourth file.
    QCOMPARE(TrackList, audio);
    QCOMPARE(stepped, audio[3]);
    QCOMPARE(TrackIndex, 3);
    // No message was shown at any point while opening and stepping.
    QVERIFY(run->Presenter.Bodies.isEmpty());
  }

  // A name written in another encoding is listed by its bytes and its tags open in the editor.
  void aNameThatIsNotUtf8IsListedAndOpens() {
    // The file name is built from raw bytes through DecodeFileName, so the same conversion is used
    // here as in the listing being checked.
    const QString name = folder + u'/' + DecodeFileName("5 caf\xe9.mp3");
    QVERIFY(RenameFile(audio[1], name));
    auto main = Start(folder);
    QTRY_COMPARE(main->ListEntries().size(), 6);
    // The renamed file takes the last place, after the files named with digits.
    QCOMPARE(main->ListEntries().last(), name);
    QVERIFY(main->SelectInList(name));
    QString title;
    QTimer::singleShot(0, this, [&] {
      TFrmShowTags* editor = nullptr;
      QTRY_VERIFY(editor = qobject_cast<TFrmShowTags*>(QApplication::activeModalWidget()));
      // A non-empty title in row 0 shows that the tags were really read through the decoded name.
      title = editor->TagGrid()->Value(0);
      editor->close();
    });
    main->ToolButton(QStringLiteral("btnShowTag"))->click();
    QVERIFY(!title.isEmpty());
    QVERIFY(run->Presenter.Bodies.isEmpty());
    QVERIFY(RemoveFile(name));  // which QTemporaryDir could not
  }

  // Choosing a folder in the tree opens it there and the folder combo follows; the tree keeps its root.
  void aChosenTreeFolderExpandsAndTheComboFollows() {
    // A second level below "a disc" gives that folder children, so it has something to expand.
    run->Copy(QStringLiteral("stereo.ogg"), QStringLiteral("music/a disc/deeper/inside.ogg"));
    auto main = Start(folder);
    QTreeView* tree = main->ShellTree();
    QTRY_VERIFY(tree->model()->rowCount(tree->rootIndex()) > 0);
    // The tree's model is taken to be a QFileSystemModel so the index can be looked up by path.
    const QModelIndex disc = qobject_cast<QFileSystemModel*>(tree->model())->index(folder + QStringLiteral("/a disc"));
    QVERIFY(disc.isValid());
    // Making the folder current is enough: the expansion, the combo and the list are checked
    // straight after, without waiting.
    tree->selectionModel()->setCurrentIndex(disc, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(tree->isExpanded(disc));
    QCOMPARE(main->ShellCombo()->currentText(), folder + QStringLiteral("/a disc"));
    QCOMPARE(main->ListFolder(), folder + QStringLiteral("/a disc"));
    // The tree's root stays the start folder; only the current folder moves.
    QCOMPARE(tree->model()->data(tree->rootIndex(), QFileSystemModel::FilePathRole).toString(), folder);
  }

  void showNeedsOneSelectedFile() {
    auto main = Start(folder);
    QTRY_COMPARE(main->ListEntries().size(), 6);
    int opened = 0;
    // With the opener replaced by a counter no editor window opens, so a count shows each time the
    // button really tries to open one.
    main->SetEditorOpener([&] { ++opened; });
    main->ToolButton(QStringLiteral("btnShowTag"))->click();
    QCOMPARE(run->Presenter.Bodies.size(), 1);
    // With nothing selected, the button shows exactly one message and opens nothing.
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("No track has been selected!")));
    QVERIFY(main->SelectInList(folder + QStringLiteral("/a disc")));
    main->ToolButton(QStringLiteral("btnShowTag"))->click();  // a folder: nothing, silently
    QCOMPARE(run->Presenter.Bodies.size(), 1);
    QCOMPARE(opened, 0);
    QVERIFY(main->SelectInList(audio[0]));
    main->ToolButton(QStringLiteral("btnShowTag"))->click();
    QCOMPARE(opened, 1);
    // The opened file is passed through CallBackInformation, and a single selected file gets
    // TrackIndex 0.
    QCOMPARE(CallBackInformation.AudioFilename, audio[0]);
    QCOMPARE(TrackIndex, 0);
    QVERIFY(main->SelectInList(audio[1]));
    auto* list = main->findChild<QAbstractItemView*>(QStringLiteral("ShellListDetails"));
    QTest::keyClick(list, Qt::Key_Return);  // Enter opens the selected file
    QCOMPARE(opened, 2);
    QCOMPARE(CallBackInformation.AudioFilename, audio[1]);
  }

  void goUpAndTheViewButtons() {
    auto main = Start(folder);
    QTRY_COMPARE(main->ListEntries().size(), 6);
    // The list is switched to the subfolder, which holds just the one audio file.
    main->ShowFolder(folder + QStringLiteral("/a disc"));
    QTRY_COMPARE(main->ListEntries().size(), 1);
    main->ToolButton(QStringLiteral("btnGoUp"))->click();
    QCOMPARE(main->ListFolder(), folder);
    main->ToolButton(QStringLiteral("btnGoUp"))->click();  // above the tree's root
    // Going up from the tree's root leaves the list in the root's parent folder, and the combo
    // follows it there too.
    QCOMPARE(main->ListFolder(), QFileInfo(folder).absolutePath());
    QCOMPARE(main->ShellCombo()->currentText(), main->ListFolder());

    // The details view is the starting one: the button of the view being shown is disabled and the
    // other view buttons are enabled.
    QVERIFY(!main->ToolButton(QStringLiteral("btnViewDetail"))->isEnabled());
    main->ToolButton(QStringLiteral("btnViewIcons"))->click();
    QVERIFY(!main->ToolButton(QStringLiteral("btnViewIcons"))->isEnabled());
    QVERIFY(main->ToolButton(QStringLiteral("btnViewDetail"))->isEnabled());
    main->ToolButton(QStringLiteral("btnViewList"))->click();
    QVERIFY(!main->ToolButton(QStringLiteral("btnViewList"))->isEnabled());
    QVERIFY(main->ToolButton(QStringLiteral("btnViewIcons"))->isEnabled());
  }

  void startsInDocumentsWithoutAStartFolder() {
    // An empty start folder makes the window start in the documents folder.
    auto main = Start(QString());
    QCOMPARE(main->ListFolder(), GetDocumentsFolder(false));
  }

  // A folder from the command line is where the run starts; the stored start folder stays.
  void aCommandLineFolderIsForThisRunOnly() {
    const QString stored = run->Path(QStringLiteral("stored"));
    QDir().mkpath(stored);
    DM->ProgramRegistry().WriteString(QString(), QStringLiteral("StartFolder"), stored);
    // The run's folder is set after construction and before show, so the window opens there and
    // not in the stored folder.
    auto main = std::make_unique<TFrmMain>(DM->Options(), DM->Global());
    main->SetRunStartFolder(folder);
    main->show();
    QCOMPARE(main->ListFolder(), folder);
    // Neither the options in memory nor, after closing, the stored setting take the command-line
    // folder; both keep the stored one.
    QCOMPARE(DM->Options().StartFolder, stored);
    main->close();
    QCOMPARE(DM->ProgramRegistry().ReadString(QString(), QStringLiteral("StartFolder"), QString()), stored);
  }

  // The options and the non-standard tags windows open at the centre of the main window, also
  // when they are opened from the editor.
  void dialogsOpenCentredOnTheMainWindow() {
    auto main = Start(folder);
    // The main window is moved away from the dialog's position so that centring on the wrong
    // window would show.
    main->move(40, 30);
    auto* editor = new QDialog(main.get());
    editor->setGeometry(700, 500, 300, 200);
    editor->show();
    // Both windows are given the editor dialog as parent, yet each must still centre on the main
    // window; the check allows 2 pixels of rounding.
    for (QDialog* window : {static_cast<QDialog*>(new TFrmProgramOptions(DM->Options(), DM->Global(), editor)), static_cast<QDialog*>(new TFrmNsTags({}, editor))}) {
      window->show();
      const QPoint offset = window->frameGeometry().center() - main->frameGeometry().center();
      QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
      window->close();
    }
  }

  void closingStoresGeometryAndColumns() {
    auto main = Start(folder);
    main->resize(900, 500);
    // Column 1's width is stored under WidthCol1 when the window closes.
    main->ShellDetails()->setColumnWidth(1, 123);
    main->close();
    TSettingsKey& program = DM->ProgramRegistry();
    const QString section = QStringLiteral("WindowPosition");
    QCOMPARE(program.ReadInteger(section, QStringLiteral("frmMain.Width"), 0), 900);
    QCOMPARE(program.ReadInteger(section, QStringLiteral("frmMain.Height"), 0), 500);
    QCOMPARE(program.ReadInteger(section, QStringLiteral("WidthCol1"), 0), 123);
    // The split position stored is the first pane's size at closing, and the new width is also
    // copied into the global settings.
    QCOMPARE(program.ReadInteger(section, QStringLiteral("SplitPos"), 0), main->Splitter()->sizes().first());
    QCOMPARE(DM->Global().MainWidth, 900);
  }

  void theOldLogMovesIntoTheDataFolder() {
    // A log file in the program folder is created first; starting the main window moves it into
    // the data folder under the same name.
    const QString old = APPinformation.Dir + QStringLiteral("Corvidlogfile.txt");
    QFile file(old);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old lines\r\n");
    file.close();
    auto main = Start(folder);
    QVERIFY(!QFile::exists(old));
    QVERIFY(QFile::exists(APPinformation.Data + QStringLiteral("Corvidlogfile.txt")));
  }

  void aDueUpdateCheckRunsAfterShowingAndMovesTheNextCheck() {
    TLocalHttpServer server;
    // Per the comment at the end of this test, the served version is not to be taken as new, so
    // the check finishes without any message.
    server.Serve(QStringLiteral("/download/Tagwright.inf"), QByteArray("0.0.1\r\nhttp://127.0.0.1:9/x.zip\r\n"));
    APPinformation.INFfileURL = server.Url(QStringLiteral("/download/Tagwright.inf"));
    TSettingsKey& program = DM->ProgramRegistry();
    const double today = TodayInDays();
    program.WriteBool(QString(), QStringLiteral("CheckUpdates"), true);
    // A next-check date of yesterday makes the check due as soon as the window is shown.
    program.WriteDate(QString(), QStringLiteral("NextCheck"), today - 1);
    program.WriteInteger(QString(), QStringLiteral("CheckDays"), 5);
    auto main = Start(folder);
    // After the check the next date is today plus CheckDays, here today + 5, and exactly one
    // request reached the server.
    QTRY_COMPARE(program.ReadDate(QString(), QStringLiteral("NextCheck"), 0), today + 5);
    QCOMPARE(server.Requests(QStringLiteral("/download/Tagwright.inf")), 1);
    QVERIFY(run->Presenter.Bodies.isEmpty());  // nothing new, and DontTell
  }

  void theCatalogueModesEndWithTheirMessage() {
    // The mode only needs to be set while the window is built; it is put back at once so that
    // later code sees browse mode.
    RunMode = TrackMode;
    auto main = Start(folder);
    RunMode = BrowseMode;
    // In this mode the window shows its message and then hides itself.
    QTRY_VERIFY(!main->isVisible());
    QVERIFY(run->Presenter.Saw(QStringLiteral("Cannot connect to running instance of DADuzud.Dataserver!")));
  }
};

QTEST_MAIN(FrmMainTest)
#include "FrmMainTest.moc"
