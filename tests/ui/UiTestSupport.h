#pragma once

#include "DataModule.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "RunMode.h"
#include "Settings.h"
#include "UpdateCheck.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>

// Answers the message dialogs in place of a user and keeps what they said.
struct TRecordingPresenter : TDialogPresenter {
  int Present(const TDialogRequest& request) override;
  bool Saw(const QString& text) const;  // some dialog's body held text
  QString Last() const { return Bodies.isEmpty() ? QString() : Bodies.last(); }

  QStringList Bodies;
  std::deque<int> Answers;  // the button for each coming dialog; the first when none is left
};

// Deletes every window left open; a window's own child windows go with it.
void DeleteAllWindows();

// A file's tags as the engine reads them (no cover); empty fields when it cannot be read.
struct TTagItem Read(const QString& file);

class TFrmShowTags;
// Opens and shows the tag editor on list[index], as the main window does.
TFrmShowTags* OpenEditor(const QStringList& list, int index);

// A fresh run of the program for one test: its own settings, Documents and data module.
class TTestRun {
public:
  // start: the data module is made now; else by Start, once what it looks for at a start is there.
  explicit TTestRun(bool start = true);
  ~TTestRun();
  void Start();
  QString Path(const QString& name) const { return FRoot.filePath(name); }
  // Copies a fixture from tests/data to name under the run's folder (subfolders are made).
  QString Copy(const QString& fixture, const QString& name) const;
  TRecordingPresenter Presenter;

private:
  QTemporaryDir FRoot;
  std::unique_ptr<TDM> FDM;
};

// A small web server on 127.0.0.1 for the update check: each path answers with a status and a
// body; a slow path sends its body in pieces, so a test can cancel it.
class TLocalHttpServer : public QObject {
public:
  TLocalHttpServer();
  void Serve(const QString& path, const QByteArray& body, int status = 200, bool slow = false);
  QString Url(const QString& path) const;
  int Requests(const QString& path) const { return FRequests.value(path); }

private:
  struct TAnswer {
    QByteArray body;
    int status;
    bool slow;
  };
  void Answer(class QTcpSocket* socket);
  class QTcpServer* FServer;
  QHash<QString, TAnswer> FAnswers;
  QHash<QString, int> FRequests;
};
