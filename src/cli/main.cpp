// tagwright-cli: Tagwright's scripting interface. It reaches the engine only through the tag
// service routines, exactly as the windows do.
#include "CliCommands.h"
#include "NativeFile.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdio>

int main(int argc, char* argv[]) {
  // Qt's own decoding would lose the bytes of a file name that is not UTF-8.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << DecodeFileName(QByteArray(argv[i]));
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tagwright-cli"));
  // The same separators as the system locale, without asking the system for every number.
  QLocale::setDefault(QLocale(QLocale::system().name()));
  if (args.isEmpty()) {
    PrintUsage(stderr);
    return ExitUsage;
  }
  const QString command = args.takeFirst();
  if (command == QLatin1String("show")) return RunShow(args);
  if (command == QLatin1String("save")) return RunSave(args);
  if (command == QLatin1String("remove")) return RunRemove(args);
  if (command == QLatin1String("apply")) return RunApply(args);
  if (command == QLatin1String("fromname")) return RunFromName(args);
  if (command == QLatin1String("rename")) return RunRename(args);
  if (command == QLatin1String("number")) return RunNumber(args);
  if (command == QLatin1String("check")) return RunCheck(args);
  if (command == QLatin1String("undo")) return RunUndo(args);
  if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
    PrintUsage(stdout);
    return ExitOk;
  }
  std::fprintf(stderr, "tagwright-cli: unknown command \"%s\"\n", EncodeFileName(command).constData());
  PrintUsage(stderr);
  return ExitUsage;
}
