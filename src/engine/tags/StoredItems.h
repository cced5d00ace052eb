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
  // The number field whose total an item of this name holds (TRACKTOTAL: the track number); -1
  // for none. Null where the format keeps the total in the number item itself.
  int (*TotalFor)(const QString& name) = nullptr;
};

// After the last item: each field shows every value of its name, in file order; where several
// names serve one field (DATE and YEAR), the written name wins, else the first one read. A
// number with a total item of its own shows as "number/total" (TRACKNUMBER=3, TRACKTOTAL=12:
// "3/12"); a number that holds its total already shows as it is.
void ShowStoredFields(FileInfo& info, const TItemNames& names);

// What a save writes, in file order. A field the user left as shown keeps its items exactly as
// stored (`keep`), its total item too; a changed one is written (`write`) in the place and under
// the name of its first item, and its other spellings go; a field the file lacked comes last,
// under its written name. A changed number whose total the file keeps apart is written as the
// number, and the total goes to the total item (which goes when there is none). Items of no
// field are kept when `preserve` is set, and so are items no field shows (TStoredItem::Field)
// unless a field of their name is written. `write` gets no values for an item that goes.
// `reach`, when given, is told the index of each stored item before it is laid out and the item
// count after the last, so that what the format keeps beside the list can keep its place in it.
void LayOutStoredItems(const FileInfo& info, const TItemNames& names, const TTagSlots& shown,
                       const TTagSlots& wanted, bool preserve, const std::function<void(const QByteArray&)>& keep,
                       const std::function<void(const QString& name, const QStringList& values)>& write,
                       const std::function<void(qsizetype index)>& reach = {});
