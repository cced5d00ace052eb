/*
 * Tests the log writer: the fixed-width layout of a line, that nothing is written while the global
 * LogMode is off, that the first write creates the file starting with a three-byte mark, and how a
 * file that cannot be opened is reported through a TMessageSink. RecordingSink keeps each report
 * instead of showing it, and LogSwitch sets LogMode for one test.
 */
#include "LogFile.h"
#include "MessageSink.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <thread>

namespace {
struct RecordingSink : TMessageSink {
  bool ShowSMD(int kind, const QString& button1, const QString&, const QString& text1, const QString& text2) override {
    // Keeps the kind, the first button and both texts joined by "|", drops the second button, and
    // returns true.
    shown << QStringLiteral("%1|%2|%3|%4").arg(kind).arg(button1, text1, text2);
    return true;
  }
  QStringList shown;
};

struct LogSwitch {
  explicit LogSwitch(bool on) { LogMode = on; }
  // Resets LogMode to false rather than to its earlier value, so the next test starts with logging
  // off.
  ~LogSwitch() { LogMode = false; }
};
}  // namespace

TEST(LogFile, LineLayout) {
  const QString line = TLogFile::FormatLine(QStringLiteral("12.12.2026 14:00:00.000"), QStringLiteral("TDM.CloseDatabase"),
                                            QStringLiteral("Database is now closed"));
  // The time is padded to 24 characters, the procedure to 30, then " - " follows, the text is
  // padded to 100, and CR LF ends the line. So " - " starts at 24 + 30 = 54. Longer text is kept
  // whole: 150 characters give 24 + 30 + 3 + 150 + 2.
  EXPECT_EQ(line.size(), 24 + 30 + 3 + 100 + 2);
  EXPECT_TRUE(line.startsWith(QLatin1String("12.12.2026 14:00:00.000 TDM.CloseDatabase")));
  EXPECT_EQ(line.mid(54, 3), QLatin1String(" - "));
  EXPECT_TRUE(line.endsWith(QLatin1String("   \r\n")));
  const QString longText(150, u'x');
  EXPECT_EQ(TLogFile::FormatLine(QStringLiteral("t"), QStringLiteral("p"), longText).size(), 24 + 30 + 3 + 150 + 2);
}

TEST(LogFile, OffWritesNothingOnStartsAFileWithTheMark) {
  QTemporaryDir dir;
  RecordingSink sink;
  TLogFile log(dir.filePath(QStringLiteral("Corvidlogfile.txt")), &sink);
  log.WriteToLog(QStringLiteral("frmMain.FormShow"), QStringLiteral("Enter"));
  EXPECT_FALSE(QFile::exists(log.FileName()));

  const LogSwitch on(true);
  log.WriteToLog(QStringLiteral("frmMain.FormShow"), QStringLiteral("Enter"));
  log.WriteToLog(QStringLiteral("frmMain.FormShow"), QStringLiteral("Exit ☃"));
  const QByteArray bytes = ReadAll(log.FileName());
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  // The mark is written once, when the file is created, not before each line.
  EXPECT_EQ(bytes.count("\xEF\xBB\xBF"), 1);
  EXPECT_EQ(bytes.count("\r\n"), 2);
  EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("frmMain.FormShow               - Exit ☃")));
  EXPECT_TRUE(sink.shown.isEmpty());
}

TEST(LogFile, AFileThatCannotBeOpenedIsReportedOnce) {
  QTemporaryDir dir;
  RecordingSink sink;
  TLogFile log(dir.filePath(QStringLiteral("missing-folder/Corvidlogfile.txt")), &sink);
  const LogSwitch on(true);
  log.WriteToLog(QStringLiteral("TDM.Test"), QStringLiteral("Enter"));
  ASSERT_EQ(sink.shown.size(), 1);
  EXPECT_TRUE(sink.shown.first().startsWith(QLatin1String("3|Continue|Error: ")));
  EXPECT_TRUE(sink.shown.first().endsWith(QLatin1String("|Failed to write to logfile.")));
}

// A line written on another thread (the gallery's reader) that fails shows no dialog there.
TEST(LogFile, AFailureOnAnotherThreadShowsNothing) {
  QTemporaryDir dir;
  RecordingSink sink;
  TLogFile log(dir.filePath(QStringLiteral("missing-folder/Corvidlogfile.txt")), &sink);
  const LogSwitch on(true);
  std::thread([&] { log.WriteToLog(QStringLiteral("frmShowTagImages.LoadAlbumImages"), QStringLiteral("Enter")); }).join();
  // The other thread's failure produced no report, yet the next failing write on the test's own
  // thread is still reported.
  EXPECT_TRUE(sink.shown.isEmpty());
  log.WriteToLog(QStringLiteral("TDM.Test"), QStringLiteral("Enter"));
  EXPECT_EQ(sink.shown.size(), 1);
}
