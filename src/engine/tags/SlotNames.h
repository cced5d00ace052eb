#pragma once

#include <QString>

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

// A format's item names and the field slot each serves, found without regard to case (as
// QString::compare with Qt::CaseInsensitive finds them). Every item of every file is looked up
// here, several times: an ASCII name is folded on the stack, any other through Unicode's case
// folding.
class TSlotNames {
public:
  using TPair = std::pair<const char*, int>;
  // `bySlot[slot]` names a slot (null for none); `further` are other names read, tried after.
  // Where two entries share a spelling, the first one tried wins.
  TSlotNames(std::span<const char* const> bySlot, std::span<const TPair> further);
  explicit TSlotNames(std::span<const TPair> names) : TSlotNames({}, names) {}

  int Find(const QString& name) const;  // -1 for a name of none

private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  int FindFolded(std::string_view folded) const;

  std::unordered_map<std::string, int, THash, std::equal_to<>> FSlots;
};
