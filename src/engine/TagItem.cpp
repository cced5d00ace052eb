/*
 * Builds the table that gives each TTagItem property its name, its member and its role, and looks
 * properties up by name. The table is built once, on the first call, and lives until the program
 * ends, so pointers into it stay valid.
 */
#include "TagItem.h"

#include "AudioFormat.h"

#include <array>

// The member name is stringized, so an entry's text and the member it points at cannot differ;
// role names one of TPropertyRole's values.
#define TW_PROP(name, role) TTagItemProperty{#name, &TTagItem::name, TPropertyRole::role}

// The span lists the entries in the order written here, so anything that walks it sees the
// results, then the tag fields interleaved with CommentDesc and the image results, then the
// inputs.
std::span<const TTagItemProperty> TagItemProperties() {
  static const std::array table{
      TW_PROP(AudioType, Result),
      TW_PROP(AudioType_num, Result),
      TW_PROP(FileSize, Result),
      TW_PROP(Duration, Result),
      TW_PROP(Duration_secs, Result),
      TW_PROP(Version, Result),
      TW_PROP(PlayerVersion, Result),
      TW_PROP(Encoder, Result),
      TW_PROP(BitRate, Result),
      TW_PROP(BitRate_num, Result),
      TW_PROP(Ratio, Result),
      TW_PROP(SampleRate, Result),
      TW_PROP(ChannelMode, Result),
      TW_PROP(TrackGain, Result),
      TW_PROP(TrackPeak, Result),
      TW_PROP(AlbumGain, Result),
      TW_PROP(AlbumPeak, Result),
      TW_PROP(ReplayGainT, Result),
      TW_PROP(ReplayGainA, Result),
      TW_PROP(TagSize, Result),
      TW_PROP(ID3v2exist, Result),
      TW_PROP(APEexist, Result),
      TW_PROP(TagType, Result),
      TW_PROP(NsTagsExist, Result),
      TW_PROP(NsTaglist, Result),
      TW_PROP(TrackTitle, TagField),
      TW_PROP(TrackArtist, TagField),
      TW_PROP(AlbumTitle, TagField),
      TW_PROP(AlbumArtist, TagField),
      TW_PROP(AlbumLabel, TagField),
      TW_PROP(Genre, TagField),
      TW_PROP(Released, TagField),
      TW_PROP(Composer, TagField),
      TW_PROP(Lyricist, TagField),
      TW_PROP(Conductor, TagField),
      TW_PROP(Orchestra, TagField),
      TW_PROP(OriginalArtist, TagField),
      TW_PROP(SubTitles, TagField),
      TW_PROP(DiscNo, TagField),
      TW_PROP(TrackNo, TagField),
      TW_PROP(BPM, TagField),
      TW_PROP(AlbumSort, TagField),
      TW_PROP(ArtistSort, TagField),
      TW_PROP(TitleSort, TagField),
      TW_PROP(AlbumArtistSort, TagField),
      TW_PROP(ComposerSort, TagField),
      TW_PROP(Compilation, TagField),
      TW_PROP(Comment, TagField),
      TW_PROP(CommentDesc, Result),
      TW_PROP(Lyrics, TagField),
      TW_PROP(ImageFn, Result),
      TW_PROP(ImageType, Result),
      TW_PROP(ImageChanged, Input),
      TW_PROP(ImageSize, Result),
      TW_PROP(ImageKind, Result),
      TW_PROP(Filename, Input),
      TW_PROP(ErrorMsg1, Input),
      TW_PROP(ErrorMsg2, Input),
      TW_PROP(TmpDir, Input),
      TW_PROP(WriteUnicode, Input),
      TW_PROP(WriteFormat, Input),
      TW_PROP(ConvertID3Version, Input),
      TW_PROP(PreserveTags, Input),
      TW_PROP(KeepImage, Input),
      TW_PROP(RemoveBefore, Input),
      TW_PROP(KeepModificationTime, Input),
};
  return table;
}

// A linear, case-sensitive search for the exact name; it returns null for an unknown name,
// otherwise a pointer into the static table.
const TTagItemProperty* TagItemProperty(const QString& name) {
  for (const TTagItemProperty& property : TagItemProperties())
    if (name == QLatin1String(property.name)) return &property;
  return nullptr;
}

// Compares the numeric audio type, not the AudioType text.
bool IsWavAudio(const TTagItem& item) { return item.AudioType_num == WAV; }
