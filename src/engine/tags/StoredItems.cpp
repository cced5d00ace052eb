/*
 * Turns a format's list of stored name/value items into field texts, and on save into a list of
 * kept and rewritten items. ShowStoredFields must run first. It records in info.ItemNames and
 * info.TotalNames which name each field shows and which item holds its total. LayOutStoredItems
 * then writes a changed field only under those names.
 */
#include "StoredItems.h"

#include "UnitRoutines.h"

#include <QVarLengthArray>

namespace {
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// An item marked as shown by no field gets no slot, whatever its name.
int FieldSlot(const TItemNames& names, const TStoredItem& item) { return item.Field ? names.SlotFor(item.Name) : -1; }

// `slot`: the item's own field (FieldSlot).
int TotalSlot(const TItemNames& names, const TStoredItem& item, int slot) {
  // Only an item with no field of its own can be a total item, and only in a format that supplies
  // TotalFor.
  return item.Field && names.TotalFor && slot < 0 ? names.TotalFor(item.Name) : -1;
}

QString WithTotal(const QString& number, const QString& total) {
  // A number that already holds a '/' or several values is left as it is.
  if (total.isEmpty() || number.contains(u'/') || number.contains(kValueSeparator)) return number;
  return number + u'/' + total;
}

// What a changed field's text is written as: its values, or, where the file keeps the number's
// total in an item of its own, the number and the total apart.
struct TWrittenValues {
  QStringList values, total;
};

TWrittenValues WrittenValues(const FileInfo& info, int slot, const QString& text) {
  if (info.TotalNames[slot].isEmpty()) return {FieldValues(slot, text), {}};
  // Splits at the first '/': "3/12" gives "3" and "12", while "3" gives "3" and an empty total.
  const QString number = text.section(u'/', 0, 0).trimmed(), total = text.section(u'/', 1).trimmed();
  return {FieldValues(slot, number), FieldValues(slot, total)};
}
}  // namespace

void ShowStoredFields(FileInfo& info, const TItemNames& names) {
  // Each item's field and total are looked up once: a name lookup costs more than the rest.
  struct TItemSlots {
    int slot, total;
  };
  QVarLengthArray<TItemSlots, 64> itemSlots;
  itemSlots.reserve(info.StoredItems.size());
  std::array<QString, TagSlotCount>& shownNames = info.ItemNames;
  for (const TStoredItem& item : info.StoredItems) {
    const int slot = FieldSlot(names, item);
    const int total = TotalSlot(names, item, slot);
    itemSlots.append({slot, total});
    // The first name read claims the field, and a later item under the written name takes it over.
    if (slot >= 0 && (shownNames[slot].isEmpty() || SameName(item.Name, names.Written(slot)))) shownNames[slot] = item.Name;
    if (total >= 0 && info.TotalNames[total].isEmpty()) info.TotalNames[total] = item.Name;
  }
  std::array<QStringList, TagSlotCount> values, totals;
  for (qsizetype i = 0; i < info.StoredItems.size(); ++i) {
    const TStoredItem& item = info.StoredItems[i];
    const auto [slot, total] = itemSlots[i];
    // Only items spelled like the chosen name give values, so with DATE chosen a YEAR item adds
    // nothing.
    if (slot >= 0 && SameName(item.Name, shownNames[slot])) values[slot] << item.Value;
    if (total >= 0 && SameName(item.Name, info.TotalNames[total])) totals[total] << item.Value;
  }
  // A field with neither a shown name nor a total name keeps its FieldData untouched.
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    if (!shownNames[slot].isEmpty() || !info.TotalNames[slot].isEmpty())
      info.Tag.FieldData[slot] = WithTotal(JoinValues(values[slot]), JoinValues(totals[slot]));
}

void LayOutStoredItems(const FileInfo& info, const TItemNames& names, const TTagSlots& shown,
                       const TTagSlots& wanted, bool preserve, const std::function<void(const QByteArray&)>& keep,
                       const std::function<void(const QString&, const QStringList&)>& write,
                       const std::function<void(qsizetype)>& reach) {
  const auto unchanged = [&](int slot) { return SameField(wanted[slot], shown[slot]); };
  std::array<bool, TagSlotCount> written{}, totalWritten{};
  qsizetype index = 0;
  for (const TStoredItem& item : info.StoredItems) {
    if (reach) reach(index++);
    if (!item.Field) {
      // Kept as stored, unless a field of its name is written and takes its place.
      const int named = names.SlotFor(item.Name);
      // Kept only when preserve is set and the field of its name, if there is one, is unchanged;
      // otherwise it is dropped.
      if (preserve && (named < 0 || unchanged(named))) keep(item.Stored);
      continue;
    }
    const int slot = names.SlotFor(item.Name), total = TotalSlot(names, item, slot);
    if (total >= 0) {
      if (unchanged(total)) {
        keep(item.Stored);
      } else if (!totalWritten[total] && SameName(item.Name, info.TotalNames[total])) {
        write(item.Name, WrittenValues(info, total, wanted[total]).total);
        totalWritten[total] = true;
      }
    } else if ((slot < 0 && preserve) || (slot >= 0 && unchanged(slot))) {
      keep(item.Stored);
    } else if (slot >= 0 && !written[slot] && SameName(item.Name, info.ItemNames[slot])) {
      write(item.Name, WrittenValues(info, slot, wanted[slot]).values);
      written[slot] = true;
    }
  }
  if (reach) reach(index);
  // Changed fields that no item held are appended under the written name; an emptied one adds
  // nothing.
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot)
    if (!written[slot] && !unchanged(slot) && !wanted[slot].isEmpty())
      write(names.Written(slot), WrittenValues(info, slot, wanted[slot]).values);
}
