#pragma once

#include "GlobalRecords.h"
#include "TagItem.h"
#include "WriteOptions.h"

#include <QStringList>
#include <array>
#include <optional>

// The editor's saving, removal and stepping without its widgets: a tag item and the options in,
// the outcome out. The editor window shows what these return.

// The editable tag of one file, in the order of the tag grid's rows: the texts as the editor shows
// them, the compilation as "1" or empty.
struct TagInfoRecord {
  QString TrackTitle, TrackArtist, AlbumTitle, AlbumArtist, AlbumLabel, Genre, Released, Composer, Lyricist,
      Conductor, Orchestra, OriginalArtist, SubTitles, DiscNo, TrackNo, BPM, AlbumSort, ArtistSort, TitleSort,
      AlbumArtistSort, ComposerSort, Compilation, Comment, Lyrics;
  QString ImageFn;
};

// A field of the record and the service item's field of the same name.
struct TRecordField {
  QString TagInfoRecord::*Record;
  QString TTagItem::*Item;
};
#define TW_RECORD_FIELD(name) TRecordField{&TagInfoRecord::name, &TTagItem::name}
inline constexpr std::array<TRecordField, 24> kRecordFields{{
    TW_RECORD_FIELD(TrackTitle),  TW_RECORD_FIELD(TrackArtist),    TW_RECORD_FIELD(AlbumTitle),
    TW_RECORD_FIELD(AlbumArtist), TW_RECORD_FIELD(AlbumLabel),     TW_RECORD_FIELD(Genre),
    TW_RECORD_FIELD(Released),    TW_RECORD_FIELD(Composer),       TW_RECORD_FIELD(Lyricist),
    TW_RECORD_FIELD(Conductor),   TW_RECORD_FIELD(Orchestra),      TW_RECORD_FIELD(OriginalArtist),
    TW_RECORD_FIELD(SubTitles),   TW_RECORD_FIELD(DiscNo),         TW_RECORD_FIELD(TrackNo),
    TW_RECORD_FIELD(BPM),         TW_RECORD_FIELD(AlbumSort),      TW_RECORD_FIELD(ArtistSort),
    TW_RECORD_FIELD(TitleSort),   TW_RECORD_FIELD(AlbumArtistSort), TW_RECORD_FIELD(ComposerSort),
    TW_RECORD_FIELD(Compilation), TW_RECORD_FIELD(Comment),        TW_RECORD_FIELD(Lyrics),
}};
#undef TW_RECORD_FIELD
// The entry of a record field.
constexpr const TRecordField& RecordField(QString TagInfoRecord::*field) {
  for (const TRecordField& entry : kRecordFields)
    if (entry.Record == field) return entry;
  throw "not a field of the record";  // a compile-time error where it is used as a constant
}

// The tag record as the service item holds it (24 texts and the cover file).
TagInfoRecord RecordFromItem(const TTagItem& item);

// What a text typed into a field becomes: the text to store, or a refusal and its reason, the
// two lines the user is told.
struct TFieldCheck {
  std::optional<QString> Accepted;
  QString Refused, Reason;
};
TFieldCheck CheckTagField(QString TTagItem::*field, const QString& text);

// Whether the fields shown differ from those stored. Blanks around a stored value are not the
// user's change (a save keeps such a field as it is); the compilation is compared as it is.
bool FieldsChanged(const TagInfoRecord& stored, const TagInfoRecord& shown);

// What a save from the editor writes with, taken from the options as values.
// A save from the windows: the write options and where an extracted cover goes.
struct TSaveOptions {
  TWriteOptions Write;
  QString TmpDir;

  static TSaveOptions From(const TProgramOptions& options, const QString& tmpDir);
};

struct TEditOutcome {
  bool Ok = false;
  QString ErrorMsg1, ErrorMsg2;  // why it failed
  QStringList Notes;             // what a save could not keep, for the log
  TTagItem Saved;                // the fields as saved (no picture file)
};

// The item a save of the fields shown writes to the file they were read from (the read's
// identity), with the options (a tempo of 0 is none). The cover is the caller's to add.
TTagItem ItemToSave(const TagInfoRecord& shown, const QString& file, const TFileIdentity& readIdentity,
                    const TSaveOptions& options);

// Sets how the item is written.
void ApplySaveOptions(TTagItem& item, const TSaveOptions& options);
// Saves the item's fields (Filename set, a new cover in ImageFn when there is one).
TEditOutcome SaveEditedTag(TTagItem item, const TSaveOptions& options);
// The options with everything that drops or converts items the user did not edit turned off,
// for one save whose user chose to keep them.
TProgramOptions KeepingOptions(TProgramOptions options);
TEditOutcome RemoveTags(const QString& fileName);

// What a save does with the cover the editor holds.
enum class TCoverSave {
  KeepStored,    // every picture stays in the file as it is (back covers and unknown kinds too)
  Remove,        // no cover held: the file's pictures go
  WriteHeld,     // the held cover, at its own size
  WriteResized,  // the held cover, resampled to the configured width
};
// What the editor holds as the cover: none, one picture, or, in the editor of several files whose
// covers differ and that the user has not changed, each file's own (none shown).
enum class TCoverHeld { None, Picture, EachFilesOwn };
// Untouched pictures stay as stored; only a tag removed first is rebuilt from the held cover, at
// its own size. Each file's own cover stays even then (the question about what the save drops
// names it).
TCoverSave DecideCoverSave(TCoverHeld held, bool changed, int heldWidth, const TProgramOptions& options);

// The editor's audio panel for the file read: each row's caption and text, in order, a row whose
// text is blank left out. A ReplayGain value shows its peak and its factor, the tag size which
// tags it counts.
struct TAudioRow {
  QString Caption, Text;
};
QList<TAudioRow> AudioPanelRows(const TTagItem& read);

// What removing the whole tag of the file read takes with it, for the user to confirm: the
// fields always; the cover when one is shown or stored; the non-standard items; the ReplayGain
// values; and the edits not yet saved.
QString RemovalText(const TTagItem& read, bool coverShown, bool unsavedChanges);

// Whether the editor lets the user change the cover of the file read: not for WAV, whose
// pictures it does not write.
bool CoverEditable(const TTagItem& read);

// A multi-line value as the memo editor holds it: every line break as "\n", and the break the
// value came with (its first CR decides between CR LF and CR; without a CR, LF), which the
// edited text gets back, so that an edit changes no break the user did not type.
struct TMemoText {
  QString Edited;
  QString LineBreak;
};
TMemoText MemoText(const QString& stored);
QString StoredText(const TMemoText& memo);

// A track or disc number as the grid accepts it: digits, or digits, "/" and the total's digits.
bool IsNumberOfTotal(const QString& text);

// Previous and Next through a list of count files, wrapping at both ends; an index outside the
// list starts from its end or its start.
int PreviousTrack(int index, int count);
int NextTrack(int index, int count);
