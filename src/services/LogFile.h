#pragma once

#include <QString>
#include <QThread>

class TMessageSink;

// The log switch; off until the main window reads it from the settings.
extern bool LogMode;

// The diagnostic log: one line per call, appended to the file and closed again, so that a line
// is on disk when the call returns. A new file starts with the UTF-8 byte order mark.
class TLogFile {
public:
  TLogFile(QString fileName, TMessageSink* messages)
      : FFileName(std::move(fileName)), FMessages(messages), FOwner(QThread::currentThread()) {}

  // "<time stamp, 24> <ProName, 30> - <LogText, 100>" and CR LF; longer fields are written whole.
  void WriteToLog(const QString& proName, const QString& logText);
  static QString FormatLine(const QString& timeStamp, const QString& proName, const QString& logText);
  const QString& FileName() const { return FFileName; }
  void SetMessageSink(TMessageSink* messages) { FMessages = messages; }

private:
  void ReportFailure(const QString& reason);

  QString FFileName;
  TMessageSink* FMessages;
  QThread* FOwner;  // a failure is shown only on the thread that made the log (the windows' one)
  bool FReporting = false;
};

// Writes a line to the run's log (the data module's).
void WriteToLog(const QString& proName, const QString& logText);
