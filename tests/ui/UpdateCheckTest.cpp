// The update check against a web server on 127.0.0.1, with the dialogs and windows answered.
#include "DataModule.h"
#include "UiTestSupport.h"

#include <QFile>
#include <QtTest>

namespace {
// Answers the update check's windows and remembers what it was asked.
struct TRecordingUpdateUi : TUpdateUi {
  // Counts the calls, so a test can check whether the release notes were shown.
  void ShowReleaseNotes() override { ++releaseNotes; }
  // Records the caption and returns the preset folder; a test that clears folder makes the check
  // see a cancelled folder choice and start no download.
  QString ChooseFolder(const QString& caption, const QString& start) override {
    folderCaption = caption;
    return folder;
  }
  // Records file, source and target in that order, which
  // aNewerVersionIsOfferedWithItsNotesAndDownloaded compares as one list, and keeps the stop
  // callback for DownloadProgress.
  void DownloadStarted(const QString& file, const QString& source, const QString& target,
                       std::function<void()> stop) override {
    started << file << source << target;
    cancel = std::move(stop);
  }
  void DownloadProgress(qint64 received, qint64) override {
    progressed = progressed || received > 0;
    // std::exchange empties cancel before calling it, so the download is stopped once at most,
    // however many progress reports follow.
    if (cancelOnProgress && cancel) std::exchange(cancel, nullptr)();
  }
  void DownloadFinished() override { ++finished; }

  int releaseNotes = 0, finished = 0;
  QString folder, folderCaption;
  QStringList started;
  std::function<void()> cancel;
  bool cancelOnProgress = false, progressed = false;
};

// The heading that starts every update-check dialog body; tests prepend it to the text they
// expect.
const QString H = QStringLiteral("<B>Checking for updates</B>\r\n");
}  // namespace

class UpdateCheckTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTestRun> run;
  // cleanup resets server before run.
  std::unique_ptr<TLocalHttpServer> server;
  // The update check holds a pointer to ui, so ui must stay alive while run's data module does.
  TRecordingUpdateUi ui;
  QString downloads;

  // Serves the info file: firstLine, then the update file's address on this server, each line
  // ended by CRLF.
  void Info(const QByteArray& firstLine, const QString& updatePath = QStringLiteral("/files/Tagwright-10.52.zip")) {
    server->Serve(QStringLiteral("/download/Tagwright.inf"), firstLine + "\r\n" + server->Url(updatePath).toUtf8() + "\r\n");
  }
  // The bodies of every dialog shown so far in this run, in order.
  QStringList Said() const { return run->Presenter.Bodies; }

private Q_SLOTS:
  // Runs before each test: a fresh run and server, ui reset to its defaults (counters and cancel
  // cleared), installed version 10.51, the info file looked for on this server, DontTell set so a
  // check without news stays silent, and the downloads folder made and preset as the chosen
  // folder.
  void init() {
    run = std::make_unique<TTestRun>();
    server = std::make_unique<TLocalHttpServer>();
    ui = TRecordingUpdateUi();
    DM->UpdateCheck().SetUi(&ui);
    APPinformation.Version = QStringLiteral("10.51");
    APPinformation.VersionN = 10510000;
    APPinformation.INFfileURL = server->Url(QStringLiteral("/download/Tagwright.inf"));
    DM->Global().DontTell = true;
    downloads = run->Path(QStringLiteral("downloads"));
    QDir().mkpath(downloads);
    ui.folder = downloads;
  }
  void cleanup() {
    server.reset();
    run.reset();
  }

  // Two checks make two requests for the info file, but only the second, with DontTell cleared,
  // shows a dialog; neither leaves the info file at INFfileName.
  void sameVersionSaysSoOnlyWhenAsked() {
    Info("10.51.0.0");
    DM->CheckForUpdates();
    QVERIFY(Said().isEmpty());
    QVERIFY(!QFile::exists(APPinformation.INFfileName));
    DM->Global().DontTell = false;
    DM->CheckForUpdates();
    QCOMPARE(Said().size(), 1);
    QVERIFY(Said().last().contains(H + QStringLiteral("<BR>No new version is available!")));
    QCOMPARE(server->Requests(QStringLiteral("/download/Tagwright.inf")), 2);
  }

  // A first line without a version number counts as no newer version.
  void aFirstLineThatIsNoNumberOffersNothing() {
    Info("release notes follow");
    DM->Global().DontTell = false;
    DM->CheckForUpdates();
    QCOMPARE(Said().size(), 1);
    QVERIFY(Said().last().contains(QStringLiteral("No new version is available!")));
  }

  // Button 0 answers yes to both questions; the target is the chosen folder joined with the file
  // name from the update address.
  void aNewerVersionIsOfferedWithItsNotesAndDownloaded() {
    Info("10.52.0.0 with many fixes");
    const QByteArray update(300000, 'u');
    server->Serve(QStringLiteral("/files/Tagwright-10.52.zip"), update);
    run->Presenter.Answers = {0, 0};  // notes: yes; download: yes
    DM->CheckForUpdates();
    QCOMPARE(ui.releaseNotes, 1);
    QVERIFY(Said().at(0).contains(H + QStringLiteral("A new version is available.<BR>Do you want to see the release notes?")));
    QVERIFY(Said().at(1).contains(H + QStringLiteral("You are using version 10.51.\r\nVersion 10.52 is available for download.")));
    QCOMPARE(ui.folderCaption, QStringLiteral("Select folder for the updatefile"));
    const QString target = downloads + QStringLiteral("/Tagwright-10.52.zip");
    QCOMPARE(ui.started, (QStringList{QStringLiteral("Tagwright-10.52.zip"), server->Url(QStringLiteral("/files/Tagwright-10.52.zip")), target}));
    QCOMPARE(ui.finished, 1);
    QVERIFY(Said().last().contains(H + target + QStringLiteral("<BR>has been downloaded!")));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), update);
    QVERIFY(!QFile::exists(APPinformation.INFfileName));
  }

  // Button 1 refuses both questions: exactly two dialogs, no notes and no download.
  void noToTheNotesStillOffersTheDownload() {
    Info("10.52.0.0");
    run->Presenter.Answers = {1, 1};
    DM->CheckForUpdates();
    QCOMPARE(ui.releaseNotes, 0);
    QCOMPARE(Said().size(), 2);
    QVERIFY(Said().last().contains(QStringLiteral("Do you want to download the update now?")));
    QVERIFY(ui.started.isEmpty());
    QVERIFY(!QFile::exists(APPinformation.INFfileName));
  }

  // Yes to the download, then an empty folder choice: no download begins and no third dialog
  // follows.
  void aCancelledFolderChoiceEndsQuietly() {
    Info("10.52.0.0");
    ui.folder.clear();
    run->Presenter.Answers = {1, 0};
    DM->CheckForUpdates();
    QCOMPARE(Said().size(), 2);
    QVERIFY(ui.started.isEmpty());
    QVERIFY(!QFile::exists(APPinformation.INFfileName));
  }

  void downloadFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("404") << "missing" << H + QStringLiteral("Error downloading updatefile!");
    QTest::newRow("cancelled") << "cancel" << H + QStringLiteral("<BR>Download has been cancelled!");
    QTest::newRow("overwrite refused") << "refuse" << H + QStringLiteral("<BR>Download was cancelled by the user!");
  }

  // Answers {1, 0} skip the notes and accept the download. "missing" serves nothing at the update
  // path (404), "cancel" serves a slow body and stops at the first progress report, "refuse"
  // leaves an older file at the target and answers no to the overwrite question.
  void downloadFailures() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Info("10.52.0.0");
    const QString target = downloads + QStringLiteral("/Tagwright-10.52.zip");
    if (kind == QLatin1String("cancel")) {
      server->Serve(QStringLiteral("/files/Tagwright-10.52.zip"), QByteArray(200000, 'x'), 200, true);
      ui.cancelOnProgress = true;
    }
    run->Presenter.Answers = {1, 0};
    if (kind == QLatin1String("refuse")) {
      server->Serve(QStringLiteral("/files/Tagwright-10.52.zip"), QByteArray("new"));
      QFile existing(target);
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("old");
      existing.close();
      run->Presenter.Answers.push_back(1);  // no overwrite
    }
    DM->CheckForUpdates();
    QVERIFY2(Said().last().contains(message), qPrintable(Said().last()));
    if (kind == QLatin1String("refuse")) {
      QVERIFY(Said().at(2).contains(H + target + QStringLiteral(" already exists.<BR>Do you want to overwrite it?")));
      QFile existing(target);
      QVERIFY(existing.open(QIODevice::ReadOnly));
      QCOMPARE(existing.readAll(), QByteArray("old"));
      QVERIFY(ui.started.isEmpty());
    } else {
      // A failed or stopped download still ends with one DownloadFinished.
      QVERIFY(!QFile::exists(target));  // nothing half-written is left
      QCOMPARE(ui.finished, 1);
    }
    // Hidden files are counted too: only the old file is left after a refusal, and nothing at all
    // otherwise.
    QCOMPARE(QDir(downloads).entryList(QDir::Files | QDir::Hidden).size(), kind == QLatin1String("refuse") ? 1 : 0);
  }

  // Nothing is served, so the info request gets a 404; the check reports it yet leaves
  // DownloadError at 0.
  void anInfoFileThatCannotBeHadSaysSo() {
    DM->CheckForUpdates();  // nothing served: 404
    QCOMPARE(Said().size(), 1);
    QVERIFY(Said().last().contains(H + QStringLiteral("Error downloading info-file!")));
    QCOMPARE(DM->UpdateCheck().DownloadError, 0);
  }
};

QTEST_MAIN(UpdateCheckTest)
#include "UpdateCheckTest.moc"
