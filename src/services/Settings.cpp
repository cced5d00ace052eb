/*
 * Reads and writes settings through QSettings under the header's storage rules, and converts
 * between dates and day counts since 30 December 1899.
 */
#include "Settings.h"

#include <cmath>

namespace {
QString KeyOf(const QString& section, const QString& name) {
  return section.isEmpty() ? name : section + u'/' + name;
}

const QDateTime& Epoch() {
  // Built once, at midnight local time; day 0 is this moment.
  static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  return epoch;
}
}  // namespace

double DateToDays(const QDateTime& when) { return Epoch().msecsTo(when) / 86400000.0; }

// Rounds to the nearest millisecond, half away from zero: 2.5 days is 216,000,000 ms, noon on 1
// January 1900.
QDateTime DaysToDate(double days) { return Epoch().addMSecs(qint64(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5))); }

TSettingsKey::TSettingsKey(const QString& organisation, const QString& application)
    : FSettings(std::make_unique<QSettings>(organisation, application)) {}

QString TSettingsKey::ReadString(const QString& section, const QString& name, const QString& fallback) const {
  return FSettings->value(KeyOf(section, name), fallback).toString();
}

void TSettingsKey::WriteString(const QString& section, const QString& name, const QString& value) {
  FSettings->setValue(KeyOf(section, name), value);
}

int TSettingsKey::ReadInteger(const QString& section, const QString& name, int fallback) const {
  const QVariant value = FSettings->value(KeyOf(section, name));
  if (!value.isValid()) return fallback;
  bool ok = false;
  // Text is trimmed before parsing, so " 42 " reads as 42; unparsable text gives the fallback.
  const int number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toInt(&ok) : value.toInt(&ok);
  return ok ? number : fallback;
}

void TSettingsKey::WriteInteger(const QString& section, const QString& name, int value) {
  // A value another writer stored as text stays text.
  const QVariant existing = FSettings->value(KeyOf(section, name));
  // The existing value tells the stored type; a value not there yet is written as a number.
  if (existing.typeId() == QMetaType::QString)
    FSettings->setValue(KeyOf(section, name), QString::number(value));
  else
    FSettings->setValue(KeyOf(section, name), value);
}

bool TSettingsKey::ReadBool(const QString& section, const QString& name, bool fallback) const {
  // Goes through ReadInteger, so "1", 1 or " 7 " mean true, and text such as "yes" gives the
  // fallback.
  return ReadInteger(section, name, fallback ? 1 : 0) != 0;
}

void TSettingsKey::WriteBool(const QString& section, const QString& name, bool value) {
  FSettings->setValue(KeyOf(section, name), value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TSettingsKey::ReadDate(const QString& section, const QString& name, double fallback) const {
  bool ok = false;
  const double days = FSettings->value(KeyOf(section, name)).toDouble(&ok);
  return ok ? days : fallback;
}

void TSettingsKey::WriteDate(const QString& section, const QString& name, double value) {
  // Stored as the number itself, which ReadDate also accepts when it comes back as text.
  FSettings->setValue(KeyOf(section, name), value);
}

bool TSettingsKey::ValueExists(const QString& section, const QString& name) const {
  return FSettings->contains(KeyOf(section, name));
}

void TSettingsKey::DeleteValue(const QString& section, const QString& name) { FSettings->remove(KeyOf(section, name)); }

void TSettingsKey::Sync() { FSettings->sync(); }

// Dropping the fraction drops the time of day: 45000.75 becomes 45000.
double TodayInDays() { return std::floor(DateToDays(QDateTime::currentDateTime())); }
