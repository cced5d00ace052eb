#pragma once

#include <QDate>
#include <QDateTime>
#include <QSettings>
#include <QString>
#include <memory>

#include "SettingKeys.h"

// One settings key ("Software\Corvid\<Name>", "...\Common", or the catalogue's) on QSettings:
// the registry on Windows, a .conf file elsewhere. Sections are groups; the empty section is the
// key itself. The storage rules bind every reader and writer:
// - text is a string; integers are numbers, except that a value already stored as text is
//   overwritten as text; reading accepts both and falls back to the default;
// - Booleans are written as "0" or "1" and read as integers, non-zero meaning true;
// - dates are days since 30 December 1899, the fraction being the time of day.
class TSettingsKey {
public:
  TSettingsKey(const QString& organisation, const QString& application);

  QString ReadString(const QString& section, const QString& name, const QString& fallback) const;
  void WriteString(const QString& section, const QString& name, const QString& value);
  int ReadInteger(const QString& section, const QString& name, int fallback) const;
  void WriteInteger(const QString& section, const QString& name, int value);
  bool ReadBool(const QString& section, const QString& name, bool fallback) const;
  void WriteBool(const QString& section, const QString& name, bool value);
  double ReadDate(const QString& section, const QString& name, double fallback) const;
  void WriteDate(const QString& section, const QString& name, double value);
  bool ValueExists(const QString& section, const QString& name) const;
  void DeleteValue(const QString& section, const QString& name);
  void Sync();

private:
  std::unique_ptr<QSettings> FSettings;
};

// A declared setting (SettingKeys.h) read from or written to its key.
inline bool Read(const TSettingsKey& key, const TSetting<bool>& s) {
  return key.ReadBool(QLatin1String(s.section), QLatin1String(s.name), s.fallback);
}
inline int Read(const TSettingsKey& key, const TSetting<int>& s) {
  return key.ReadInteger(QLatin1String(s.section), QLatin1String(s.name), s.fallback);
}
inline QString Read(const TSettingsKey& key, const TSetting<const char*>& s, const QString& fallback) {
  return key.ReadString(QLatin1String(s.section), QLatin1String(s.name), fallback);
}
inline QString Read(const TSettingsKey& key, const TSetting<const char*>& s) {
  return Read(key, s, QString::fromUtf8(s.fallback));
}
inline void Write(TSettingsKey& key, const TSetting<bool>& s, bool value) {
  key.WriteBool(QLatin1String(s.section), QLatin1String(s.name), value);
}
inline void Write(TSettingsKey& key, const TSetting<int>& s, int value) {
  key.WriteInteger(QLatin1String(s.section), QLatin1String(s.name), value);
}
inline void Write(TSettingsKey& key, const TSetting<const char*>& s, const QString& value) {
  key.WriteString(QLatin1String(s.section), QLatin1String(s.name), value);
}

// Days since 30 December 1899 and back, the way dates are stored.
double DateToDays(const QDateTime& when);
QDateTime DaysToDate(double days);
// Today as a whole number of such days.
double TodayInDays();

// The run's settings keys (the data module's): the program's own, and the one the
// Corvid programs share (the tag options).
TSettingsKey& ProgramRegistry();
TSettingsKey& CommonRegistry();
