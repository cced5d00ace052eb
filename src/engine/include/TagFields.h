#pragma once

#include "TagItem.h"
#include "TagSlots.h"

#include <array>

// The 24 tag fields a user edits, in slot order: the one list the facade's slots, the service
// routines' copies and the editor's grid rows are derived from. The CLI's key order is its own
// contract (TagItemProperties). X(name) for each; the engine maps the same list to its own record.
#define TAGWRIGHT_TAG_FIELDS(X)                                                                          \
  X(TrackTitle) X(TrackArtist) X(AlbumTitle) X(AlbumArtist) X(AlbumLabel) X(Genre) X(Released)        \
  X(Composer) X(Lyricist) X(Conductor) X(Orchestra) X(OriginalArtist) X(SubTitles) X(DiscNo)          \
  X(TrackNo) X(BPM) X(AlbumSort) X(ArtistSort) X(TitleSort) X(AlbumArtistSort) X(ComposerSort)        \
  X(Compilation) X(Comment) X(Lyrics)

struct TTagField {
  TTagSlot slot;
  const char* name;  // as TTagItem, the engine's properties and the CLI call it
  QString TTagItem::*item;
};

#define TW_FIELD(name) TTagField{Slot##name, #name, &TTagItem::name},
inline constexpr std::array<TTagField, SlotLyrics> kTagFields{{TAGWRIGHT_TAG_FIELDS(TW_FIELD)}};
#undef TW_FIELD

static_assert([] {
  for (size_t i = 0; i < kTagFields.size(); ++i)
    if (kTagFields[i].slot != int(i) + 1) return false;
  return true;
}(), "the fields are listed in slot order");

// The field of a slot from 1 to 24.
constexpr const TTagField& TagFieldOfSlot(int slot) { return kTagFields[size_t(slot - 1)]; }
