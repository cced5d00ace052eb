#pragma once

#include "FileInfo.h"

// A tag item the program maps to no field: the first 20 go into NsTag (what the windows list),
// all of them into NsAll, so that preserving them on a save loses none.
void AddNonStandardItem(FileInfo& info, const QString& name, const QString& value);
