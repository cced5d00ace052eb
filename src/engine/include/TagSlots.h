#pragma once

#include <QString>
#include <QStringList>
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

// Several values of one field are shown joined by this separator; a changed field's text is
// split at it into values again where the format stores several.
inline const QString kValueSeparator = QStringLiteral("; ");
inline QString JoinValues(const QStringList& values) { return values.join(kValueSeparator); }
inline QStringList SplitValues(const QString& text) {
  QStringList values;
  for (const QString& value : text.split(kValueSeparator))
    if (!value.trimmed().isEmpty()) values << value.trimmed();
  return values;
}

// The values a field's text stands for: the comment and the lyrics are one text each.
inline QStringList FieldValues(int slot, const QString& text) {
  if (slot == SlotComment || slot == SlotLyrics) return text.isEmpty() ? QStringList() : QStringList{text};
  return SplitValues(text);
}
