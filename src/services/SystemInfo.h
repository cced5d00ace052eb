#pragma once

#include <QString>

QString GetComputerNameText();
QString GetUserNameText();
// The system's product name and version, as it reports them.
QString GetWindowsVersionText();
bool IsWindowsVista();
bool IsWindows7();
// The primary screen in pixels; 0 when there is no screen.
int GetScreenWidth();
int GetScreenHeight();
// The full path of the first running program whose file name equals programName, compared
// without regard to case and with or without ".exe"; empty when none runs.
QString FindRunningProcess(const QString& programName);
