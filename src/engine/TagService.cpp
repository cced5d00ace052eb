/*
 * Moves data between a TTagItem and a TAudioFile engine to read, save, edit, remove and fix a
 * file's tags, reporting failure through ErrorMsg1 and ErrorMsg2. A read hands the engine's
 * results to the item through TakeReadResults. A save copies the item's fields and write options
 * into the engine through CopySaveFields before the engine writes. EditAudioTag holds the file,
 * reads it, lets a callback change the item, then saves through the same engine and the same held
 * file. FixAudioTag builds on EditAudioTag to mend the fixable interop findings.
 */
#include "TagService.h"

#include "AudioFile.h"
#include "EngineError.h"
#include "HeldFile.h"
#include "Interop.h"
#include "PictureBlock.h"
#include "TagFields.h"
#include "WriteOptions.h"
#include "UnitRoutines.h"

namespace {
// Besides the tag fields, a save passes the cover and a read returns it.
constexpr std::pair<QString TTagItem::*, QString TAudioProperties::*> kCoverFields[] = {
    {&TTagItem::ImageFn, &TAudioProperties::ImageFn},
    {&TTagItem::ImageType, &TAudioProperties::ImageType},
};

// The picture type of the picture shown as the cover, where it is not a front cover.
QString ShownPictureKind(const TAudioFile& engine) {
  // With no cover shown there is nothing to name; a type below zero or a front cover also gives
  // empty text, so only other kinds are named.
  if (engine.ImageType.isEmpty()) return {};
  const int type = engine.Info.Pictures.value(engine.Info.Cover.Item).Type;
  return type < 0 || type == int(kFrontCoverPicture) ? QString() : PictureTypeName(type);
}

// The engine is dropped right after a read: its texts are moved into the item, not copied (a
// bulk read passes here for every file).
void TakeReadResults(TAudioFile& engine, TTagItem& item) {
  item.Findings = InteropFindings(engine);  // first: it looks at the texts moved below
  item.ImageKind = ShownPictureKind(engine);
  // From here on the engine's texts are moved out, so nothing after this step may read them from
  // the engine.
  item.AudioType = std::move(engine.AudioTypeF);
  item.AudioType_num = engine.AudioType;
  item.FileSize = std::move(engine.FileSizeF);
  item.Duration = std::move(engine.DurationF).trimmed();
  item.Duration_secs = engine.DurationSecs;
  item.Version = std::move(engine.VersionF).trimmed();
  item.PlayerVersion = std::move(engine.PlayerVersion).trimmed();
  item.Encoder = std::move(engine.Encoder).trimmed();
  item.BitRate = std::move(engine.BitRateF);
  item.BitRate_num = int(RoundHalfEven(engine.BitRate));
  item.Ratio = std::move(engine.RatioF);
  item.SampleRate = std::move(engine.SampleRateF);
  item.ChannelMode = std::move(engine.ChannelModeF);
  item.TrackGain = std::move(engine.TrackGain);
  item.TrackPeak = std::move(engine.TrackPeak);
  item.AlbumGain = std::move(engine.AlbumGain);
  item.AlbumPeak = std::move(engine.AlbumPeak);
  item.ReplayGainT = engine.ReplayGainT;
  item.ReplayGainA = engine.ReplayGainA;
  item.TagSize = std::move(engine.TagSizeF);
  item.ID3v2exist = engine.ID3v2exist;
  item.APEexist = engine.APEexist;
  item.TagType = std::move(engine.TagType);
  item.NsTagsExist = engine.NsTagsExist;
  item.NsTaglist = std::move(engine.NsTaglist);
  item.NsItems = std::move(engine.NsItems);
  item.ID3v1exist = engine.ID3v1exist;
  // The tag fields are taken slot by slot in kTagFields order, then the cover's file name and
  // type.
  for (const TTagField& field : kTagFields) item.*field.item = std::move(engine.SlotField(field.slot));
  for (const auto& [itemField, property] : kCoverFields) item.*itemField = std::move(engine.*property);
  item.CommentDesc = std::move(engine.CommentDesc);
  item.ImageSize = std::move(engine.ImageSize);
  item.MD5value = std::move(engine.MD5value);
  item.TmpDir = std::move(engine.TmpDir);
  // The identity taken at read time goes back into the engine through CopySaveFields when this
  // item is saved.
  item.ReadIdentity = engine.FileIdentity;
}

void CopySaveFields(const TTagItem& item, TAudioFile& engine) {
  for (const TTagField& field : kTagFields) engine.SlotField(field.slot) = item.*field.item;
  for (const auto& [itemField, property] : kCoverFields) engine.*property = item.*itemField;
  // An empty TmpDir leaves the engine's own value in place.
  if (!item.TmpDir.isEmpty()) engine.TmpDir = item.TmpDir;
  CopyWriteOptions(WriteOptionsOf(item), engine);
  engine.ReadIdentity = item.ReadIdentity;
  // Mend carries the finding codes that FixAudioTag gathered.
  engine.Mending = item.Mend;
}

// Always returns false, so callers can return Fail(...) directly as their result.
bool Fail(TTagItem& item, const char* heading, const QString& reason) {
  item.ErrorMsg1 = QLatin1String(heading);
  item.ErrorMsg2 = reason;
  return false;
}
}  // namespace

bool ReadAudioTag(TTagItem& item, bool readCover, bool audioMD5) {
  TAudioFile engine;
  engine.ReadCover = readCover;
  engine.ComputeAudioMD5 = audioMD5;
  // The engine may already hold an error once it is constructed, and that fails the read before
  // any file is opened.
  if (!engine.ErrorMsg.isEmpty()) return Fail(item, "Error reading audiotag", engine.ErrorMsg);
  if (!item.TmpDir.isEmpty()) engine.TmpDir = item.TmpDir;
  if (!engine.ReadFromFile(item.Filename))
    return Fail(item, "Error reading audiofile", engine.ErrorMsg);
  TakeReadResults(engine, item);
  return true;
}

namespace {
bool SaveWith(TAudioFile& engine, TTagItem& item, const std::function<bool(TAudioFile&)>& save) {
  CopySaveFields(item, engine);
  if (!save(engine)) return Fail(item, "Error saving the tags", engine.ErrorMsg);
  item.Notes = engine.Notes;
  // The identity after the save replaces the read's, so the item follows the file as now written.
  item.ReadIdentity = engine.FileIdentity;
  return true;
}

bool Save(TTagItem& item, const std::function<bool(TAudioFile&)>& save) {
  TAudioFile engine;
  if (!engine.ErrorMsg.isEmpty()) return Fail(item, "Error writing audiotag", engine.ErrorMsg);
  return SaveWith(engine, item, save);
}
}  // namespace

bool SaveAudioTag(TTagItem& item) {
  return Save(item, [&](TAudioFile& engine) { return engine.SaveTag(item.Filename); });
}

bool EditAudioTag(TTagItem& item, const std::function<bool(TTagItem&)>& edit) {
  // A name that is no audio file, and a file that cannot be held, fail as a read says.
  if (!AudioFormatRow(AudioFormatFromExt(item.Filename))) return ReadAudioTag(item, false);
  std::unique_ptr<THeldFile> file;
  try {
    file = std::make_unique<THeldFile>(item.Filename);
  } catch (const TEngineError& e) {
    // When the file cannot be held, the read fills in either the item's results or its own error;
    // if the read succeeds, Fail then records the hold error, and the result is false either way.
    return ReadAudioTag(item, false) && Fail(item, "Error saving the tags", e.Message());
  }
  // One engine reads and saves: the save takes the read's analysis.
  TAudioFile engine;
  engine.ReadCover = false;
  if (!engine.ErrorMsg.isEmpty()) return Fail(item, "Error reading audiotag", engine.ErrorMsg);
  if (!item.TmpDir.isEmpty()) engine.TmpDir = item.TmpDir;
  if (!engine.ReadFromFile(*file)) return Fail(item, "Error reading audiofile", engine.ErrorMsg);
  TakeReadResults(engine, item);
  // A callback that returns false leaves the file unsaved and still counts as success, with the
  // item holding the read's results.
  if (!edit(item)) return true;
  // The reused engine is readied before CopySaveFields overwrites its fields for the save.
  engine.ReadyForSave();
  engine.ReadCover = true;  // as a new engine has it
  return SaveWith(engine, item, [&](TAudioFile& saver) { return saver.SaveTag(*file); });
}

bool RemoveAudioTag(TTagItem& item) {
  TAudioFile engine;
  engine.ReadCover = false;
  if (!engine.ErrorMsg.isEmpty()) return Fail(item, "Error removing tag", engine.ErrorMsg);
  if (!engine.RemoveTag(item.Filename)) return Fail(item, "Error removing tag", engine.ErrorMsg);
  return true;
}

bool FixAudioTag(TTagItem& item, QStringList& fixed) {
  fixed.clear();
  // Each fixable finding's code is gathered once; with none, the callback returns false, and
  // EditAudioTag saves nothing yet reports success.
  const bool done = EditAudioTag(item, [&](TTagItem& read) {
    for (const TInteropFinding& finding : read.Findings)
      if (finding.Fixable && !fixed.contains(finding.Code)) fixed << finding.Code;
    // Everything else is kept: the pictures, the other items, the tag's version.
    read.Mend = fixed;
    // Default write options replace the item's own, so a fix save follows TWriteOptions' defaults.
    CopyWriteOptions(TWriteOptions(), read);
    return !fixed.isEmpty();
  });
  // A failed read or save clears the list, so fixed is non-empty only when the save went through.
  if (!done) fixed.clear();
  return done;
}

// A TAudioGenie3 is constructed only to ask for its version text.
QString EngineVersionText() { return TAudioGenie3().GetAudioGenieVersionW(); }
