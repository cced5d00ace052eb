// tagwright-cli: Tagwright's scripting interface. It reaches the engine only through the tag
// service routines, exactly as the windows do.
#include "CliCommands.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tagwright-cli"));
  // The same separators as the system locale, without asking the system for every number.
  QLocale::setDefault(QLocale(QLocale::system().name()));
  QStringList args = QCoreApplication::arguments().mid(1);
  if (args.isEmpty()) {
    PrintUsage(stderr);
    return ExitUsage;
  }
  const QString command = args.takeFirst();
  if (command == QLatin1String("show")) return RunShow(args);
  if (command == QLatin1String("save")) return RunSave(args);
  if (command == QLatin1String("remove")) return RunRemove(args);
  if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
    PrintUsage(stdout);
    return ExitOk;
  }
  std::fprintf(stderr, "tagwright-cli: unknown command \"%s\"\n", qPrintable(command));
  PrintUsage(stderr);
  return ExitUsage;
}
