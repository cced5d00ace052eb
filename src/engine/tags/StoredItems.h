#pragma once

#include "FileInfo.h"

#include <QByteArray>
#include <QString>
#include <functional>

// The tag items of a format that keeps a list of named items (Vorbis comments, APEv2), as read:
// what the fields show, and what a save writes so that it changes only what the user changed.
// Each format supplies its names (the one it writes for a field and the others it reads) and
// its item encoding; the layout rules live here once.

struct TItemNames {
  int (*SlotFor)(const QString& name);  // -1 for a name no field uses
  QString (*Written)(int slot);         // the name a field gets in a file that lacks it
};

// After the last item: each field shows every value of its name, in file order; where several
// names serve one field (DATE and YEAR), the written name wins, else the first one read.
void ShowStoredFields(FileInfo& info, const TItemNames& names);

// What a save writes, in file order. A field the user left as shown keeps its items exactly as
// stored (`keep`); a changed one is written (`write`) in the place and under the name of its
// first item, and its other spellings go; a field the file lacked comes last, under its
// written name. Items of no field are kept when `preserve` is set.
void LayOutStoredItems(const FileInfo& info, const TItemNames& names, const TTagSlots& shown,
                       const TTagSlots& wanted, bool preserve, const std::function<void(const QByteArray&)>& keep,
                       const std::function<void(int slot, const QString& name)>& write);
