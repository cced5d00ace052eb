#include "UiTestSupport.h"

#include "GlobalRecords.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

void DeleteAllWindows() {
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) windows << window;
  for (const QPointer<QWidget>& window : windows)
    if (window && !window->parentWidget()) delete window.data();
}

int TRecordingPresenter::Present(const TDialogRequest& request) {
  Bodies << request.Body;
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

TTestRun::TTestRun() {
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FRoot.filePath(QStringLiteral("settings")));
  const QString program = FRoot.filePath(QStringLiteral("Tagwright"));
  QFile file(program);
  file.open(QIODevice::WriteOnly);
  file.write("program");
  file.close();
  QDir().mkpath(FRoot.filePath(QStringLiteral("Documents")));
  GlobalOptions = TGlobalOptions();
  ProgramOptions = TProgramOptions();
  CallBackInformation = TCallBackInformation();
  FDM = std::make_unique<TDM>(program, FRoot.filePath(QStringLiteral("Documents")), Presenter);
  DM = FDM.get();
}

TTestRun::~TTestRun() {
  DM = nullptr;
  FDM.reset();
}

QString TTestRun::Copy(const QString& fixture, const QString& name) const {
  const QString target = FRoot.filePath(name);
  QDir().mkpath(QFileInfo(target).absolutePath());
  QFile::copy(QStringLiteral(TAGWRIGHT_TEST_DATA "/") + fixture, target);
  QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return target;
}
