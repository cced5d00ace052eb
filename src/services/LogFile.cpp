/*
 * Appends one time-stamped line per call to the log file while LogMode is on, opening and closing
 * the file each time. A failure to open or write is shown once through the message sink, and only
 * on the thread that created the log.
 */
#include "LogFile.h"

#include "MessageSink.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

bool LogMode = false;

QString TLogFile::FormatLine(const QString& timeStamp, const QString& proName, const QString& logText) {
  // leftJustified pads without cutting; for example, a proName of "Main" takes 30 characters.
  return timeStamp.leftJustified(24) + proName.leftJustified(30) + QStringLiteral(" - ") + logText.leftJustified(100) +
         QStringLiteral("\r\n");
}

void TLogFile::WriteToLog(const QString& proName, const QString& logText) {
  // With logging off, the file is not even opened.
  if (!LogMode) return;
  QFile file(FFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    ReportFailure(file.errorString());
    return;
  }
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  // The date uses the locale's short format and the time includes milliseconds.
  const QString timeStamp = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                            now.time().toString(QStringLiteral("hh:mm:ss.zzz"));
  QByteArray bytes = FormatLine(timeStamp, proName, logText).toUtf8();
  // A size of 0 when appending means a new or empty file, so the byte order mark appears only at
  // the start.
  if (file.size() == 0) bytes.prepend("\xEF\xBB\xBF");
  if (file.write(bytes) != bytes.size() || !file.flush()) ReportFailure(file.errorString());
}

void TLogFile::ReportFailure(const QString& reason) {
  // The user learns why; the report itself is not logged again.
  if (!FMessages || FReporting || QThread::currentThread() != FOwner) return;
  FReporting = true;
  FMessages->ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("Error: ") + reason,
                     QStringLiteral("Failed to write to logfile."));
  FReporting = false;
}
