#pragma once

#include "AudioFile.h"
#include "TagItem.h"

#include <array>

// The 24 tag fields a user edits, in slot order: the one list the facade's slots, the service
// routines' copies and the editor's grid rows are derived from. The CLI's key order is its own
// contract (TagItemProperties).
struct TTagField {
  TTagSlot slot;
  const char* name;  // as TTagItem, TAudioProperties and the CLI call it
  QString TTagItem::*item;
  QString TAudioProperties::*property;
};

#define TW_FIELD(name) TTagField{Slot##name, #name, &TTagItem::name, &TAudioProperties::name}
inline constexpr std::array<TTagField, SlotLyrics> kTagFields{{
    TW_FIELD(TrackTitle),  TW_FIELD(TrackArtist),    TW_FIELD(AlbumTitle),      TW_FIELD(AlbumArtist),
    TW_FIELD(AlbumLabel),  TW_FIELD(Genre),          TW_FIELD(Released),        TW_FIELD(Composer),
    TW_FIELD(Lyricist),    TW_FIELD(Conductor),      TW_FIELD(Orchestra),       TW_FIELD(OriginalArtist),
    TW_FIELD(SubTitles),   TW_FIELD(DiscNo),         TW_FIELD(TrackNo),         TW_FIELD(BPM),
    TW_FIELD(AlbumSort),   TW_FIELD(ArtistSort),     TW_FIELD(TitleSort),       TW_FIELD(AlbumArtistSort),
    TW_FIELD(ComposerSort), TW_FIELD(Compilation),   TW_FIELD(Comment),         TW_FIELD(Lyrics),
}};
#undef TW_FIELD

// The field of a slot from 1 to 24.
constexpr const TTagField& TagFieldOfSlot(int slot) { return kTagFields[size_t(slot - 1)]; }
