#pragma once

#include "FileIdentity.h"

#include <QString>
#include <QStringList>
#include <span>
#include <variant>

// A tag item no field shows: its key (for ID3v2 the frame with its description,
// "TXXX:MusicBrainz Album Id") and its value as readable text; a picture is described
// ("Back cover, image/jpeg, 54,321 bytes").
struct TNsItem {
  QString Name, Value;
  bool Picture = false;
};

// Something in a file that players read in different ways (Interop.h): its code
// ("id3v1-differs"), a sentence for the user, and whether `check --fix` can mend it.
struct TInteropFinding {
  QString Code, Message;
  bool Fixable = false;
};

// What the windows hand to the tag service routines: the file, the options, the texts to show
// or write and the two error texts.
struct TTagItem {
  QString AudioType;
  int AudioType_num = 0;
  QString FileSize;
  QString Duration;
  int Duration_secs = 0;
  QString Version;
  QString PlayerVersion;
  QString Encoder;
  QString BitRate;
  int BitRate_num = 0;
  QString Ratio;
  QString SampleRate;
  QString ChannelMode;
  QString TrackGain, TrackPeak, AlbumGain, AlbumPeak;
  float ReplayGainT = 0;
  float ReplayGainA = 0;
  QString TagSize;
  bool ID3v2exist = false;
  bool APEexist = false;
  bool ID3v1exist = false;  // MP3, True Audio: the file ends with an ID3v1 block
  QString TagType;
  bool NsTagsExist = false;
  QString NsTaglist;  // the first 20 of NsItems as "name = value;..."
  QList<TNsItem> NsItems;  // every item no field shows, in file order, pictures last
  QString TrackTitle, TrackArtist, AlbumTitle, AlbumArtist, AlbumLabel, Genre, Released, Composer,
      Lyricist, Conductor, Orchestra, OriginalArtist, SubTitles, DiscNo, TrackNo, BPM, AlbumSort,
      ArtistSort, TitleSort, AlbumArtistSort, ComposerSort, Compilation;
  QString Comment;
  QString CommentDesc;
  QString Lyrics;
  QString ImageFn, ImageType;
  bool ImageChanged = false;
  QString ImageSize;
  QString ImageKind;  // the cover's picture type when it is not a front cover ("Other picture")
  QString MD5value;  // the audio payload's MD5, when the read asked for it
  QStringList Notes;  // what a successful save could not keep
  QList<TInteropFinding> Findings;  // what the read found that players read in different ways
  QString Filename;
  QString ErrorMsg1;
  QString ErrorMsg2;
  QString TmpDir;
  bool WriteUnicode = true;
  bool WriteFormat = false;        // ID3v2.4 rather than 2.3, for new tags
  bool ConvertID3Version = false;  // an existing ID3v2.3 or 2.4 tag takes WriteFormat's version too
  bool PreserveTags = false;
  bool KeepImage = false;
  bool RemoveBefore = false;  // "Remove tag before write", in the same rewrite as the save
  bool KeepModificationTime = false;
  QStringList Mend;  // finding codes a save mends besides (FixAudioTag)
  // The file the item was read from (ReadAudioTag), or as the item's last save left it: a save
  // refuses a file that is not that file any more. Unknown in an item the caller made itself.
  TFileIdentity ReadIdentity;
};

// What a property is for: filled by a read, a tag field a read fills and a save writes, or
// something the caller sets (file name, options, error texts).
enum class TPropertyRole { Result, TagField, Input };

// The published properties by name, in declaration order, for scripting and JSON.
struct TTagItemProperty {
  const char* name;
  std::variant<QString TTagItem::*, int TTagItem::*, float TTagItem::*, bool TTagItem::*> member;
  TPropertyRole role;
};
std::span<const TTagItemProperty> TagItemProperties();
const TTagItemProperty* TagItemProperty(const QString& name);

// Whether the item was read from a WAV file (RIFF or RF64).
bool IsWavAudio(const TTagItem& item);
