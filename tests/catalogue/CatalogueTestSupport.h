#pragma once

#include "DataModule.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "RunMode.h"
#include "Settings.h"
#include "UpdateCheck.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A run of the program in a folder of its own: settings, Documents, the program file (with the
// catalogue program beside it when asked) and the data module, logging on.
class TCatalogueRun {
public:
  explicit TCatalogueRun(bool serverBesideProgram = false);
  ~TCatalogueRun();

  TDM& Start();  // the data module, made now: it looks for a running catalogue program
  void End();    // the data module's end of the run
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QStringList LogLines() const;  // "ProName|LogText" of each line, in order

private:
  QTemporaryDir FDir;
  std::unique_ptr<TDM> FDM;
};

// A catalogue program started on the test's session bus, given its settings folder.
class TServerProcess {
public:
  TServerProcess(const QString& program, const QString& configHome, const QStringList& arguments = {});
  ~TServerProcess();
  bool Running() const { return FProcess.state() == QProcess::Running; }
  // Waits until the program has ended by itself; its exit code, -1 when it did not.
  int WaitForEnd(int ms = 10000);
  void Terminate();

private:
  QProcess FProcess;
};

// Whether a name has an owner on the session bus, waiting for it at most ms.
bool BusNameOwned(const QString& name, int ms = 10000);
bool BusNameReleased(const QString& name, int ms = 10000);
// A property of the DataServer read directly from the bus.
QVariant ServerProperty(const char* name);
