/*
 * Sets up and tears down the pieces the catalogue link tests share: a run folder with settings,
 * data, Documents and a program file, the data module built in it, a catalogue program started as
 * a separate process, and session-bus polling. TCatalogueRun points Qt settings and the XDG
 * folders at its temporary folder and resets the program's global state before any Start. Start
 * builds the data module and turns logging on; End destroys it. TServerProcess waits until its
 * program owns the bus name, so a data module started afterwards finds it running.
 */
#include "CatalogueTestSupport.h"

#include "TestFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// Answers every dialog with 0 at once, so no test waits on a dialog.
struct SilentPresenter : TDialogPresenter {
  int Present(const TDialogRequest&) override { return 0; }
};
SilentPresenter gPresenter;
}  // namespace

TCatalogueRun::TCatalogueRun(bool serverBesideProgram) {
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.filePath(QStringLiteral("settings")));
  qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("settings")).toUtf8());
  qputenv("XDG_DATA_HOME", FDir.filePath(QStringLiteral("data")).toUtf8());
  qputenv("TAGWRIGHT_UPDATE_URL", "http://127.0.0.1:9/updates");
  WriteAll(FDir.filePath(QStringLiteral("Tagwright")), "program");
  QDir().mkpath(FDir.filePath(QStringLiteral("Documents")));
  // A link rather than a copy, so the program found beside Tagwright resolves to the built one.
  if (serverBesideProgram)
    QFile::link(QStringLiteral(DATASERVER_PROGRAM), FDir.filePath(QStringLiteral("DADuzud")));
  // Resets the globals so values from an earlier run cannot satisfy this run's checks.
  APPinformation = TAPPinformation();
  CATinformation = TCATinformation();
  EarlyExitText1.clear();
  EarlyExitText2.clear();
}

TCatalogueRun::~TCatalogueRun() {
  // Calling End again is harmless, because resetting an empty pointer does nothing.
  End();
  LogMode = false;
  qunsetenv("TAGWRIGHT_UPDATE_URL");
}

TDM& TCatalogueRun::Start() {
  FDM = std::make_unique<TDM>(FDir.filePath(QStringLiteral("Tagwright")), FDir.filePath(QStringLiteral("Documents")), gPresenter);
  // Calling Start again makes the new module first; assigning FDM then destroys the old one.
  DM = FDM.get();
  LogMode = true;
  return *FDM;
}

void TCatalogueRun::End() {
  FDM.reset();
  DM = nullptr;
}

QStringList TCatalogueRun::LogLines() const {
  QStringList lines;
  for (const QString& line : QString::fromUtf8(ReadAll(APPinformation.LogFilename)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    // For example, a time stamp followed by "TDM.ConnectToDataServer - Database=/x" becomes
    // "TDM.ConnectToDataServer|Database=/x". Lines with no " - " after position 0 are dropped.
    const QString rest = line.mid(24);  // after the time stamp
    const qsizetype dash = rest.indexOf(QStringLiteral(" - "));
    if (dash > 0) lines << rest.left(dash).trimmed() + u'|' + rest.mid(dash + 3).trimmed();
  }
  return lines;
}

TServerProcess::TServerProcess(const QString& program, const QString& configHome, const QStringList& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
  FProcess.setProcessEnvironment(environment);
  // The server's output goes straight to the test's output, so no pipe has to be read.
  FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
  FProcess.start(program, arguments);
  EXPECT_TRUE(FProcess.waitForStarted());
  EXPECT_TRUE(BusNameOwned(QStringLiteral("org.corvid.DADuzud"))) << "the catalogue program never took its bus name";
}

TServerProcess::~TServerProcess() {
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.kill();
  FProcess.waitForFinished();
}

int TServerProcess::WaitForEnd(int ms) {
  // Returns -1 if the program is still running after ms, or if it ended abnormally.
  if (!FProcess.waitForFinished(ms) && FProcess.state() != QProcess::NotRunning) return -1;
  return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

void TServerProcess::Terminate() { FProcess.terminate(); }

bool BusNameOwned(const QString& name, int ms) {
  // With ms 0 the deadline has already expired, so the name is checked once. A failed bus query
  // counts as not owned and is retried every 20 ms.
  const QDeadlineTimer deadline(ms);
  for (;;) {
    const QDBusReply<bool> owned = QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
    if (owned.isValid() && owned.value()) return true;
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
}

bool BusNameReleased(const QString& name, int ms) {
  const QDeadlineTimer deadline(ms);
  while (BusNameOwned(name, 0))
    if (deadline.hasExpired()) return false;
    else QThread::msleep(20);
  return true;
}

QVariant ServerProperty(const char* name) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.corvid.DADuzud"), QStringLiteral("/DataServer"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.corvid.DataServer") << QLatin1String(name);
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
  // Properties.Get wraps the value in a D-Bus variant, which is unwrapped here. A reply with no
  // arguments gives an invalid QVariant.
  return reply.arguments().isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
}
