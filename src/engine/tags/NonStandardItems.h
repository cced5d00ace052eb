#pragma once

#include "FileInfo.h"

#include <QLocale>

// What a file holds that no field shows, listed so that the editor shows all of it: the tag
// items the program maps to no field, and every picture but the one the cover field shows.

// A tag item the program maps to no field, in file order.
void AddNonStandardItem(FileInfo& info, const QString& name, const QString& value);

// The non-standard items, then the pictures the cover field does not show
// ("Back cover, image/jpeg, 54,321 bytes").
QList<TNsItem> NonStandardItems(const FileInfo& info, const QLocale& locale);
