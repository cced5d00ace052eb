#pragma once

#include <QString>
#include <array>

// Slot numbers shared by every format's key table and the working arrays of FileInfo.
enum TTagSlot : int {
  SlotVendor = 0,
  SlotTrackTitle,
  SlotTrackArtist,
  SlotAlbumTitle,
  SlotAlbumArtist,
  SlotAlbumLabel,
  SlotGenre,
  SlotReleased,
  SlotComposer,
  SlotLyricist,
  SlotConductor,
  SlotOrchestra,
  SlotOriginalArtist,
  SlotSubTitles,
  SlotDiscNo,
  SlotTrackNo,
  SlotBPM,
  SlotAlbumSort,
  SlotArtistSort,
  SlotTitleSort,
  SlotAlbumArtistSort,
  SlotComposerSort,
  SlotCompilation,
  SlotComment,
  SlotLyrics,
  SlotTrackGain,
  SlotTrackPeak,
  SlotAlbumGain,
  SlotAlbumPeak,
  SlotImageFn,
  SlotImageType,
  SlotCommentDesc,
  SlotImageSize,
  TagSlotCount
};

// Slots 1 to 28 are stored as tag items; 29 to 32 describe the picture and the comment.
constexpr int FirstItemSlot = SlotTrackTitle;
constexpr int LastItemSlot = SlotAlbumPeak;

using TTagSlots = std::array<QString, TagSlotCount>;
