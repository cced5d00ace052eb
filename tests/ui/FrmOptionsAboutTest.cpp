// The options window's round trip through a real settings file, the about window and the
// release notes window.
#include "Configuration.h"
#include "FrmAbout.h"
#include "FrmProgramOptions.h"
#include "FrmUpdateInfo.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

namespace {
// A day count is turned into the locale's short date, in the form the options window shows it.
QString ShortDate(double days) { return QLocale().toString(DaysToDate(days).date(), QLocale::ShortFormat); }
}  // namespace

class FrmOptionsAboutTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTestRun> run;

  TFrmProgramOptions* OpenOptions() {
    // The options are read again first, so values a test wrote to the settings just before are
    // what the window shows.
    DM->ReadOptions();
    auto* window = new TFrmProgramOptions(DM->Options(), DM->Global());
    window->show();
    return window;
  }
  // Looks up a child widget by object name; the result is null if no child of that type has the
  // name.
  template <typename T>
  static T* Child(QWidget* window, const char* name) {
    return window->findChild<T*>(QLatin1String(name));
  }

private Q_SLOTS:
  void init() { run = std::make_unique<TTestRun>(); }
  void cleanup() {
    DeleteAllWindows();
    // Both globals are changed by some tests, so they are reset to keep later tests independent.
    LogMode = false;
    TagLibraryAvailable = false;
    run.reset();
  }

  void savedOptionsReachTheSettings() {
    QPointer<TFrmProgramOptions> window = OpenOptions();
    // Write format index 1 is stored as ID3 version 2.4 and sets WriteFormat in the options in
    // memory.
    Child<QComboBox>(window, "cobWriteFormat")->setCurrentIndex(1);
    Child<QCheckBox>(window, "cbExitOnUpdate")->setChecked(true);
    Child<QLineEdit>(window, "edCoverWidth")->setText(QStringLiteral("300"));
    // The update button stores the options and closes the window, which deletes itself.
    Child<QPushButton>(window, "btnUpdate")->click();
    QTRY_VERIFY(!window);
    TSettingsKey& common = DM->CommonRegistry();
    QCOMPARE(common.ReadString(QStringLiteral("Tags"), QStringLiteral("ID3version"), QString()), QStringLiteral("2.4"));
    QCOMPARE(common.ReadInteger(QStringLiteral("Tags"), QStringLiteral("CoverWidth"), 0), 300);
    QVERIFY(DM->ProgramRegistry().ReadBool(QString(), QStringLiteral("ExitOnUpdate"), false));
    QVERIFY(DM->Options().WriteFormat);
    QCOMPARE(DM->Options().CoverWidth, 300);
  }

  void cancelAndTheCloseBoxWriteNothingButTheLogSwitchStays() {
    // Cancel and the close box are both tried, with the same edits each time.
    for (bool closeBox : {false, true}) {
      QPointer<TFrmProgramOptions> window = OpenOptions();
      Child<QComboBox>(window, "cobWriteFormat")->setCurrentIndex(1);
      Child<QCheckBox>(window, "cbLogmode")->click();
      // The log switch acts at once, not on saving, so the value after the click must outlast
      // either way of closing.
      const bool logAfterClick = LogMode;
      QVERIFY(Child<QPushButton>(window, "btnViewLog")->isEnabled() == logAfterClick);
      if (closeBox)
        window->close();
      else
        Child<QPushButton>(window, "btnCancel")->click();
      QTRY_VERIFY(!window);
      QCOMPARE(LogMode, logAfterClick);
      // The write format is either never stored or stays at 2.3.
      QVERIFY(!DM->CommonRegistry().ValueExists(QStringLiteral("Tags"), QStringLiteral("ID3version")) ||
              DM->CommonRegistry().ReadString(QStringLiteral("Tags"), QStringLiteral("ID3version"), QString()) == QLatin1String("2.3"));
      QVERIFY(!DM->Options().WriteFormat);
    }
  }

  void newDaysMoveTheNextCheckInMemoryOnly() {
    // A next-check date three days in the past is stored, and the checkbox shows that date.
    const double stored = TodayInDays() - 3;
    DM->ProgramRegistry().WriteDate(QString(), QStringLiteral("NextCheck"), stored);
    DM->ProgramRegistry().WriteInteger(QString(), QStringLiteral("CheckDays"), 7);
    QPointer<TFrmProgramOptions> window = OpenOptions();
    QCOMPARE(Child<QCheckBox>(window, "cbDoCheck")->text(), QStringLiteral("Check for updates (%1)").arg(ShortDate(stored)));
    Child<QLineEdit>(window, "edEveryDays")->setText(QStringLiteral("14"));
    Child<QPushButton>(window, "btnUpdate")->click();
    QTRY_VERIFY(!window);
    // Saving with 14 days sets the next check to today + 14 in memory only; the stored date is
    // still three days back.
    QCOMPARE(DM->Options().NextCheck, TodayInDays() + 14);
    QCOMPARE(DM->ProgramRegistry().ReadDate(QString(), QStringLiteral("NextCheck"), 0), stored);
    // No ReadOptions here, so the new window shows the date held in memory.
    window = new TFrmProgramOptions(DM->Options(), DM->Global());
    window->show();
    QCOMPARE(Child<QCheckBox>(window, "cbDoCheck")->text(), QStringLiteral("Check for updates (%1)").arg(ShortDate(TodayInDays() + 14)));
  }

  void theLogButtons() {
    LogMode = true;
    DM->WriteToLog(QStringLiteral("test"), QStringLiteral("a line"));
    QVERIFY(QFile::exists(APPinformation.LogFilename));
    QPointer<TFrmProgramOptions> window = OpenOptions();
    // Answer 1 refuses the question, so the log and the log switch both stay.
    run->Presenter.Answers = {1};
    Child<QPushButton>(window, "btnDeleteLog")->click();
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("The logfile will be deleted and LogMode will be reset.<BR>Is this what you want?")));
    QVERIFY(QFile::exists(APPinformation.LogFilename));
    QVERIFY(LogMode);
    run->Presenter.Answers = {0};
    Child<QPushButton>(window, "btnDeleteLog")->click();
    QVERIFY(!QFile::exists(APPinformation.LogFilename));
    QVERIFY(!LogMode);
    QVERIFY(!Child<QCheckBox>(window, "cbLogmode")->isChecked());
    QVERIFY(!Child<QPushButton>(window, "btnViewLog")->isEnabled());
    Child<QCheckBox>(window, "cbLogmode")->click();
    Child<QPushButton>(window, "btnViewLog")->click();
    // With logging back on but the file deleted, viewing the log reports it as empty.
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("The logfile is empty!")));
  }

  void theAboutWindowInBrowseMode() {
    auto* about = new TFrmAbout(DM->Global());
    about->show();
    const auto items = about->Items();
    // Without the tag library there are six items, the window is 460 high, and the connection item
    // shows that no connection is made.
    QCOMPARE(items.size(), 6);
    QCOMPARE(items.at(0).first, QStringLiteral("ComputerName"));
    QCOMPARE(items.at(3), std::make_pair(QStringLiteral("JetEngine"), QStringLiteral("Unknown")));
    QCOMPARE(items.at(4), std::make_pair(QStringLiteral("DADuzud"), QStringLiteral("Not connected")));
    QCOMPARE(items.at(5), std::make_pair(QStringLiteral("Current Database"), QStringLiteral("Unknown")));
    QCOMPARE(about->windowTitle(), QStringLiteral("About ") + APPinformation.Name);
    QCOMPARE(about->height(), 460);
  }

  void theAboutWindowWithTheTagLibrary() {
    TagLibraryAvailable = true;
    APPinformation.AGversion = QStringLiteral("Tagwright engine");
    QPointer<TFrmAbout> about = new TFrmAbout(DM->Global());
    about->show();
    // With the tag library there is a seventh item giving its version, and the window grows to
    // 500.
    QCOMPARE(about->Items().size(), 7);
    QCOMPARE(about->Items().last(), std::make_pair(QStringLiteral("AudioGenie"), QStringLiteral("Tagwright engine")));
    QCOMPARE(about->height(), 500);
    QTest::keyClick(about, Qt::Key_Escape);
    QTRY_VERIFY(!about);
  }

  void theReleaseNotesPageOrWhyItIsMissing() {
    TLocalHttpServer server;
    server.Serve(QStringLiteral("/notes.htm"), QByteArray("<html><body><h1>Version 10.52</h1></body></html>"));
    // One path is served and the other is not, so both the loaded page and the failure text are
    // checked.
    for (const char* path : {"/notes.htm", "/gone.htm"}) {
      APPinformation.ReleaseNotesURL = server.Url(QLatin1String(path));
      auto* notes = new TFrmUpdateInfo;
      notes->show();
      // Loaded turns true once loading ends, whether it worked or not.
      QTRY_VERIFY(notes->Loaded());
      const QString text = notes->Browser()->toPlainText();
      // The second character tells the two paths apart: 'n' is the served notes page.
      QVERIFY2(text.contains(path[1] == 'n' ? QStringLiteral("Version 10.52") : QStringLiteral("could not be loaded")),
               qPrintable(text));
      notes->close();
    }
  }
};

QTEST_MAIN(FrmOptionsAboutTest)
#include "FrmOptionsAboutTest.moc"
