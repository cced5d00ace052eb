/*
 * Answers questions about the host: its name, the current user, the system version, the primary
 * screen's size, and whether a program of a given name is running. Each function asks Qt or the
 * system again on every call and keeps no state. FindRunningProcess walks the Linux /proc tree.
 */
#include "SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

QString GetComputerNameText() { return QSysInfo::machineHostName(); }

QString GetUserNameText() {
#ifdef Q_OS_WIN
  return qEnvironmentVariable("USERNAME");
#else
  // The effective user's account entry comes first, and its name is copied at once. USER is the
  // fallback when there is no entry.
  if (const passwd* entry = getpwuid(geteuid())) return QString::fromLocal8Bit(entry->pw_name);
  return qEnvironmentVariable("USER");
#endif
}

QString GetWindowsVersionText() { return QSysInfo::prettyProductName(); }

namespace {
bool WindowsKernel(const char* version) {
  // Both tests also need the product type to be windows, so another system whose kernel is
  // numbered 6.0 or 6.1 answers false.
  return QSysInfo::productType() == QLatin1String("windows") && QSysInfo::kernelVersion().startsWith(QLatin1String(version));
}
}  // namespace

bool IsWindowsVista() { return WindowsKernel("6.0"); }
bool IsWindows7() { return WindowsKernel("6.1"); }

int GetScreenWidth() {
  // primaryScreen is asked only when the application object is a QGuiApplication. A console
  // application, or no application object, gives 0.
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
  return screen ? screen->size().width() : 0;
}

int GetScreenHeight() {
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
  return screen ? screen->size().height() : 0;
}

QString FindRunningProcess(const QString& programName) {
  const auto matches = [&](const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The three comparisons make the ".exe" optional on either side, ignoring case: programName
    // "foo" matches a file "foo.exe", and "foo.exe" matches a file "foo".
    return name.compare(programName, Qt::CaseInsensitive) == 0 ||
           (name + QLatin1String(".exe")).compare(programName, Qt::CaseInsensitive) == 0 ||
           name.compare(programName + QLatin1String(".exe"), Qt::CaseInsensitive) == 0;
  };
  // Linux lists every process under /proc, each with a link to its program file.
  const QDir proc(QStringLiteral("/proc"));
  QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // Only entries named by a positive number are processes. Sorting them by numeric value makes the
  // lowest process number the one returned.
  pids.removeIf([](const QString& entry) { return entry.toLongLong() <= 0; });
  std::sort(pids.begin(), pids.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
  for (const QString& pid : pids) {
    // A process whose link cannot be read gives an empty target and is passed over.
    const QString program = QFileInfo(proc.filePath(pid + QStringLiteral("/exe"))).symLinkTarget();
    if (!program.isEmpty() && matches(program)) return program;
  }
  return {};
}
