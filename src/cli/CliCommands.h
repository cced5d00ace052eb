#pragma once

#include <QStringList>

// Exit status of every command: all files done, some failed, or the command line was wrong;
// `check` also: some file has a finding.
enum TExitStatus { ExitOk = 0, ExitFailed = 1, ExitUsage = 2, ExitFindings = 3 };

int RunShow(const QStringList& args);
int RunSave(const QStringList& args);
int RunRemove(const QStringList& args);
int RunApply(const QStringList& args);
int RunFromName(const QStringList& args);
int RunRename(const QStringList& args);
int RunNumber(const QStringList& args);
int RunCheck(const QStringList& args);
int RunUndo(const QStringList& args);
void PrintUsage(FILE* to);
