/*
 * The catalogue server is reached on the session bus: every call goes through a named connection
 * of its own with a bound on message size, and a property is read or written through the standard
 * Properties interface's Get and Set on the server's object. Connect only checks that the bus name
 * has an owner, or starts one, and records the kind asked for; no connection object is kept, since
 * Bus() hands back the same named connection until the bus library closes it. Every failure, from
 * an unreachable bus to a refused answer, is thrown as TCatalogueError.
 */
#include "DBusDataServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <dbus/dbus.h>

namespace {
// Each call waits at most 10 seconds for its reply.
constexpr int kCallTimeoutMs = 10000;
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// A name of its own keeps this connection apart from the program's shared session bus connection,
// so its bound and its closing leave that one alone.
const QString kLinkName = QStringLiteral("tagwright-catalogue");

// The catalogue program is talked to over a connection of its own, on which the bus library
// refuses any message larger than the bound from its header on, before reading it, and closes
// that connection: a server's huge answer is never held. The next call opens a new one.
QDBusConnection Bus() {
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kLinkName);
  // A connection the library has closed stays registered under its name, and connectToBus would
  // hand it back; it is removed first so a fresh one can be opened.
  if (!bus.isConnected()) {
    QDBusConnection::disconnectFromBus(kLinkName);
    bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kLinkName);
  }
  if (!bus.isConnected())
    throw TCatalogueError(QStringLiteral("The session bus cannot be reached: ") + bus.lastError().message());
  dbus_connection_set_max_message_size(static_cast<DBusConnection*>(bus.internalPointer()), TDBusDataServer::kMostAnswerBytes);
  return bus;
}

// The connection is fetched per call, so a call after a refusal gets a new one.
QDBusMessage Call(const QDBusMessage& call) {
  QDBusConnection bus = Bus();
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ErrorMessage) return reply;
  // Our own link closed while the shared session bus still works is taken as an oversize answer.
  // The message names the property (the Get or Set call's second argument) or else the method, as
  // in "The answer of <service> to Version was refused: it was larger than the 16 KB Tagwright
  // accepts".
  if (!bus.isConnected() && QDBusConnection::sessionBus().isConnected())
    throw TCatalogueError(QStringLiteral("The answer of %1 to %2 was refused: it was larger than the %3 KB Tagwright accepts")
                              .arg(call.service(), call.arguments().value(1, call.member()).toString())
                              .arg(TDBusDataServer::kMostAnswerBytes / 1024));
  throw TCatalogueError(reply.errorMessage());
}
}  // namespace

TDBusDataServer::TDBusDataServer(const QString& program, const QString& programFolder)
    : FProgram(program), FProgramFolder(programFolder), FService(DataServerBus::ServiceName(program)) {}

// An invalid reply counts as no owner; only an unreachable bus throws, through Bus().
bool TDBusDataServer::Owned() const {
  const QDBusReply<bool> owned = Bus().interface()->isServiceRegistered(FService);
  return owned.isValid() && owned.value();
}

bool TDBusDataServer::Running() const {
  try {
    return Owned();
  } catch (const TCatalogueError&) {
    return false;
  }
}

// A missing or zero process id gives empty, as does an exe link that cannot be read, for instance
// another user's process.
QString TDBusDataServer::OwnerProgramFile() const {
  try {
    const QDBusReply<uint> pid = Bus().interface()->servicePid(FService);
    if (!pid.isValid() || pid.value() == 0) return {};
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid.value())).symLinkTarget();
  } catch (const TCatalogueError&) {
    return {};
  }
}

// The kind is stored before the checks, so ConnectKind reports what was asked even after a
// failure. A new instance is only started when the name has no owner; an existing owner is used as
// it is.
void TDBusDataServer::Connect(TConnectKind kind) {
  FKind = kind;
  if (kind == TConnectKind::RunningInstance && !Owned())
    throw TCatalogueError(FProgram + QStringLiteral(" is not running: ") + FService +
                          QStringLiteral(" has no owner on the session bus"));
  if (kind == TConnectKind::NewInstance && !Owned()) StartNewInstance();
  FConnected = true;
}

void TDBusDataServer::StartNewInstance() {
  // Activation counts only when the bus accepted the request and the name now has an owner;
  // otherwise the program is started directly.
  if (Bus().interface()->startService(FService).isValid() && Owned()) return;  // D-Bus activation
  // The folder is joined as it is, so it must end with a separator.
  QString program = FProgramFolder + FProgram;
  if (!QFileInfo(program).isExecutable()) program = QStandardPaths::findExecutable(FProgram);
  if (program.isEmpty())
    throw TCatalogueError(QStringLiteral("%1 is neither beside the program in \"%2\" nor on the PATH")
                              .arg(FProgram, FProgramFolder));
  if (!QProcess::startDetached(program, {QStringLiteral("--") + QLatin1String(DataServerBus::kActivatedOption)}))
    throw TCatalogueError(QStringLiteral("Cannot start \"%1\"").arg(program));
  // Polls every 50 ms, blocking the caller for at most kStartTimeoutMs.
  const QDeadlineTimer deadline(kStartTimeoutMs);
  while (!Owned()) {
    if (deadline.hasExpired())
      throw TCatalogueError(QStringLiteral("\"%1\" was started but did not appear on the session bus within %2 seconds")
                                .arg(program)
                                .arg(kStartTimeoutMs / 1000));
    QThread::msleep(50);
  }
}

QVariant TDBusDataServer::Get(const char* property) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(FService, QLatin1String(DataServerBus::kObjectPath), QLatin1String(kProperties), QStringLiteral("Get"));
  call << QLatin1String(DataServerBus::kInterface) << QLatin1String(property);
  // Properties.Get answers with one variant argument, unwrapped here; a reply with no arguments
  // gives an invalid QVariant, which later reads as an empty text.
  const QVariant value = Call(call).arguments().value(0);
  return value.canConvert<QDBusVariant>() ? qvariant_cast<QDBusVariant>(value).variant() : value;
}

void TDBusDataServer::Set(const char* property, const QVariant& value) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(FService, QLatin1String(DataServerBus::kObjectPath), QLatin1String(kProperties), QStringLiteral("Set"));
  // Properties.Set takes the value as a variant, hence the QDBusVariant wrapper.
  call << QLatin1String(DataServerBus::kInterface) << QLatin1String(property) << QVariant::fromValue(QDBusVariant(value));
  Call(call);
}

// An error reply or an unreachable bus throws; the caller decides whether to ignore it.
void TDBusDataServer::Quit() {
  Call(QDBusMessage::createMethodCall(FService, QLatin1String(DataServerBus::kObjectPath),
                                      QLatin1String(DataServerBus::kInterface), QStringLiteral("Quit")));
}
