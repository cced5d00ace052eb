#include "StoredItems.h"

#include "UnitRoutines.h"

namespace {
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

void ShowStoredFields(FileInfo& info, const TItemNames& names) {
  std::array<QString, TagSlotCount>& shownNames = info.ItemNames;
  for (const TStoredItem& item : info.StoredItems) {
    const int slot = names.SlotFor(item.Name);
    if (slot < 0) continue;
    if (shownNames[slot].isEmpty() || SameName(item.Name, names.Written(slot))) shownNames[slot] = item.Name;
  }
  std::array<QStringList, TagSlotCount> values;
  for (const TStoredItem& item : info.StoredItems) {
    const int slot = names.SlotFor(item.Name);
    if (slot >= 0 && SameName(item.Name, shownNames[slot])) values[slot] << item.Value;
  }
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    if (!shownNames[slot].isEmpty()) info.Tag.FieldData[slot] = JoinValues(values[slot]);
}

void LayOutStoredItems(const FileInfo& info, const TItemNames& names, const TTagSlots& shown,
                       const TTagSlots& wanted, bool preserve, const std::function<void(const QByteArray&)>& keep,
                       const std::function<void(int, const QString&)>& write) {
  std::array<bool, TagSlotCount> written{};
  for (const TStoredItem& item : info.StoredItems) {
    const int slot = names.SlotFor(item.Name);
    if ((slot < 0 && preserve) || (slot >= 0 && SameField(wanted[slot], shown[slot]))) {
      keep(item.Stored);
    } else if (slot >= 0 && !written[slot] && SameName(item.Name, info.ItemNames[slot])) {
      write(slot, item.Name);
      written[slot] = true;
    }
  }
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    if (!written[slot] && !SameField(wanted[slot], shown[slot]) && !wanted[slot].isEmpty()) write(slot, names.Written(slot));
}
