/*
 * Builds a map from case-folded names to field slots and looks names up, lowercasing short ASCII
 * names on the stack.
 */
#include "SlotNames.h"

TSlotNames::TSlotNames(std::span<const char* const> bySlot, std::span<const TPair> further) {
  const auto add = [&](const char* name, int slot) {
    // emplace leaves an existing key alone, so the first name added with a given spelling keeps
    // its slot.
    FSlots.emplace(QString::fromUtf8(name).toCaseFolded().toStdString(), slot);
  };
  for (size_t slot = 0; slot < bySlot.size(); ++slot)
    if (bySlot[slot]) add(bySlot[slot], int(slot));
  for (const auto& [name, slot] : further) add(name, slot);
}

int TSlotNames::FindFolded(std::string_view folded) const {
  const auto found = FSlots.find(folded);
  return found == FSlots.end() ? -1 : found->second;
}

int TSlotNames::Find(const QString& name) const {
  char folded[32];
  // Names longer than the buffer, or holding any non-ASCII unit, go through full Unicode case
  // folding; for ASCII, folding only maps A-Z to a-z.
  if (name.size() > qsizetype(sizeof folded)) return FindFolded(name.toCaseFolded().toStdString());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t unit = name.at(i).unicode();
    if (unit >= 0x80) return FindFolded(name.toCaseFolded().toStdString());
    folded[i] = char(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit);
  }
  // The transparent hash finds the string_view without building a std::string.
  return FindFolded(std::string_view(folded, size_t(name.size())));
}
