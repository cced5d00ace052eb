/*
 * Helpers the window tests share. TTestRun builds a throwaway environment under FRoot (a settings
 * folder that QSettings and XDG_CONFIG_HOME point at, a small program file, a Documents folder and
 * an undo folder); Start then makes the TDM that becomes the global DM, and the destructor clears
 * DM and the undo folder again. TRecordingPresenter is handed to that TDM; it records the body of
 * each dialog request it gets and returns queued answers. TLocalHttpServer answers on a loopback
 * port from a table of paths, counts the requests per path, and can send a body slowly in pieces.
 * DeleteAllWindows, Read and OpenEditor are short shortcuts for tearing down windows, reading a
 * file's tag and opening the editor on a list of files.
 */
#include "UiTestSupport.h"

#include "TagService.h"

#include "FrmShowTags.h"
#include "GlobalRecords.h"
#include "UndoJournal.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

void DeleteAllWindows() {
  // The windows are first copied into QPointers. Deleting one window deletes its children, and a
  // child that was also in the list then reads as null and is skipped. Windows that have a parent
  // are left to that parent.
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) windows << window;
  for (const QPointer<QWidget>& window : windows)
    if (window && !window->parentWidget()) delete window.data();
}

TTagItem Read(const QString& file) {
  TTagItem item;
  item.Filename = file;
  ReadAudioTag(item, false);
  return item;
}

TFrmShowTags* OpenEditor(const QStringList& list, int index) {
  // The track list, index and file name are set first, then the editor is built. An index outside
  // the list gives an empty file name.
  TrackList = list;
  TrackIndex = index;
  CallBackInformation.AudioFilename = list.value(index);
  auto* editor = new TFrmShowTags(DM->Options(), DM->Global());
  editor->show();
  return editor;
}

int TRecordingPresenter::Present(const TDialogRequest& request) {
  Bodies << request.Body;
  // Once the queue is empty, every request is answered with 0.
  if (Answers.empty()) return 0;
  const int answer = Answers.front();
  Answers.pop_front();
  return answer;
}

bool TRecordingPresenter::Saw(const QString& text) const {
  for (const QString& body : Bodies)
    if (body.contains(text)) return true;
  return false;
}

TTestRun::TTestRun(bool start) {
  QStandardPaths::setTestModeEnabled(true);
  // Settings and standard paths are redirected into FRoot; the environment variable carries this
  // on to any program the test starts.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FRoot.filePath(QStringLiteral("settings")));
  qputenv("XDG_CONFIG_HOME", FRoot.filePath(QStringLiteral("settings")).toUtf8());  // for the programs it starts
  const QString program = FRoot.filePath(QStringLiteral("Tagwright"));
  QFile file(program);
  file.open(QIODevice::WriteOnly);
  file.write("program");
  file.close();
  QDir().mkpath(FRoot.filePath(QStringLiteral("Documents")));
  SetUndoFolder(FRoot.filePath(QStringLiteral("undo")));
  // The global records are reset, so values from an earlier run do not carry over.
  CallBackInformation = TCallBackInformation();
  CATinformation = TCATinformation();
  EarlyExitText1.clear();
  EarlyExitText2.clear();
  // With start false, the caller can put files in place before the TDM reads them.
  if (start) Start();
}

void TTestRun::Start() {
  FDM = std::make_unique<TDM>(FRoot.filePath(QStringLiteral("Tagwright")), FRoot.filePath(QStringLiteral("Documents")), Presenter);
  DM = FDM.get();
  // No window test reaches for the update server unless it asks to.
  DM->ProgramRegistry().WriteBool(QString(), QStringLiteral("CheckUpdates"), false);
}

TTestRun::~TTestRun() {
  // DM is cleared before the TDM it points to is destroyed, so DM never points to a destroyed
  // object.
  DM = nullptr;
  FDM.reset();
  SetUndoFolder(QString());
}

QString TTestRun::Copy(const QString& fixture, const QString& name) const {
  const QString target = FRoot.filePath(name);
  QDir().mkpath(QFileInfo(target).absolutePath());
  QFile::copy(QStringLiteral(TAGWRIGHT_TEST_DATA "/") + fixture, target);
  // QFile::copy takes over the fixture's permissions, so the copy is made owner-writable for
  // saves.
  QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return target;
}

TLocalHttpServer::TLocalHttpServer() : FServer(new QTcpServer(this)) {
  // Port 0 lets the system pick a free port; Url reads it back through serverPort.
  FServer->listen(QHostAddress::LocalHost, 0);
  connect(FServer, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
      // With the socket as the context object, these connections end when the socket is deleted.
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

void TLocalHttpServer::Serve(const QString& path, const QByteArray& body, int status, bool slow) {
  FAnswers.insert(path, {body, status, slow});
}

QString TLocalHttpServer::Url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(FServer->serverPort()).arg(path);
}

void TLocalHttpServer::Answer(QTcpSocket* socket) {
  // Each connection is answered once, as soon as a whole request line is in. The property stops
  // later readyRead signals from answering again.
  if (!socket->canReadLine() || socket->property("answered").toBool()) return;
  socket->setProperty("answered", true);
  // A request line such as "GET /a HTTP/1.1" splits at its spaces, and element 1 is the path;
  // value(1) is empty when that element is missing.
  const QList<QByteArray> request = socket->readLine().split(' ');
  const QString path = QString::fromLatin1(request.value(1));
  ++FRequests[path];
  // Unknown paths get 404 with the body "not here".
  const TAnswer answer = FAnswers.value(path, {QByteArray("not here"), 404, false});
  QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status == 200 ? " OK" : " Not Found") +
                    "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                    "\r\nConnection: close\r\n\r\n";
  if (!answer.slow) {
    socket->write(head + answer.body);
    socket->disconnectFromHost();
    return;
  }
  // A piece every 50 ms; the client's cancel ends it.
  socket->write(head);
  auto* timer = new QTimer(socket);
  // The shared counter outlives each call of the lambda. A 3000-byte body goes out as 1024, 1024
  // and 952 bytes, and the socket disconnects after the third tick. The timer is a child of the
  // socket, so it goes with the socket.
  auto sent = std::make_shared<qsizetype>(0);
  connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = answer.body] {
    const QByteArray piece = body.mid(*sent, 1024);
    *sent += piece.size();
    socket->write(piece);
    if (*sent >= body.size()) {
      timer->stop();
      socket->disconnectFromHost();
    }
  });
  timer->start(50);
}
