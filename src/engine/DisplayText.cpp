/*
 * Turns the analysis results that TAudioFile holds into the texts its fields show.
 * TakeStreamResults copies the stream values from Info into the engine's own members.
 * SetCommonTexts then builds the size, duration, rate and channel texts from those members, so it
 * has to run after the copy. SetNsTaglist packs the items that no field shows into one capped
 * text.
 */
#include "AudioFile.h"
#include "NonStandardItems.h"
#include "UnitRoutines.h"

// The building blocks every format's reader uses for its display texts.

QString TAudioFile::FormatFileSize(qint64 bytes) const { return Joined({FormatWhole(Locale, double(bytes)), u" bytes"}); }

// Copies only the stream values; the tag flags and sizes stay as the calling reader sets them.
void TAudioFile::TakeStreamResults() {
  FileSize = Info.FileSize;
  Duration = Info.Duration;
  Version = Info.Version;
  Encoder = Info.Encoder;
  BitRate = Info.BitRate;
  BitRateVBR = Info.BitRateVBR;
  SampleRate = Info.SampleRate;
  Channels = Info.Channels;
  ChannelMode = Info.ChannelMode;
  Samples = Info.Samples;
  Ratio = Info.Ratio;
}

void TAudioFile::SetCommonTexts() {
  FileSizeF = FormatFileSize(FileSize);
  // Rounds the fractional seconds to the nearest whole second, so 183.46 becomes 183.
  DurationSecs = int(RoundHalfEven(Duration));
  DurationF = Joined({FormatDuration(float(Duration)), u" (", FormatNumber(Locale, Duration, 4, 2), u" seconds)"});
  SampleRateF = Joined({QString::number(SampleRate), u" hz"});
  ChannelModeF = Joined({ChannelMode, u" (", QString::number(Channels), u")"});
  // With no tag the previous TagSizeF is left untouched rather than cleared.
  if (TagSize > 0) TagSizeF = FormatFileSize(TagSize);
}

void TAudioFile::SetTagFieldsFromSlots(const TTagSlots& slots) {
  // Starts at FirstItemSlot and skips SlotCommentDesc, so those slots keep whatever they held.
  for (int slot = FirstItemSlot; slot < TagSlotCount; ++slot)
    if (slot != SlotCommentDesc) SlotField(slot) = slots[slot];
}

void TAudioFile::SetNsTaglist() {
  NsItems = NonStandardItems(Info, Locale);
  NsTagsExist = !NsItems.isEmpty();
  // "name = value;name = value" in one allocation: every file read with an item passes here.
  const auto shown = NsItems.first(std::min<qsizetype>(NsItems.size(), MaxNsTags));
  qsizetype size = 0;
  // The 4 covers " = " and the ";" separator, which is one more than the last item needs.
  for (const TNsItem& item : shown) size += item.Name.size() + item.Value.size() + 4;
  QString list;
  list.reserve(size);
  for (const TNsItem& item : shown) {
    if (!list.isEmpty()) list.append(u';');
    list.append(item.Name).append(u" = ").append(item.Value);
  }
  // With no items, NsTaglist becomes a null string rather than an empty reserved buffer.
  NsTaglist = shown.isEmpty() ? QString() : std::move(list);
}
