#include "TagEditing.h"

#include "TagService.h"

TSaveOptions TSaveOptions::From(const TProgramOptions& options, const QString& tmpDir) {
  TSaveOptions save;
  save.WriteUnicode = options.WriteUnicode;
  save.WriteFormat = options.WriteFormat;
  save.PreserveTags = options.PreserveTags;
  save.RemoveBefore = options.RemoveTagBefore;  // one rewrite: a failed save keeps the old tag
  save.KeepModificationTime = options.KeepModificationTime;
  save.TmpDir = tmpDir;
  return save;
}

TEditOutcome SaveEditedTag(TTagItem item, const TSaveOptions& options) {
  item.TmpDir = options.TmpDir;
  item.WriteUnicode = options.WriteUnicode;
  item.WriteFormat = options.WriteFormat;
  item.PreserveTags = options.PreserveTags;
  item.RemoveBefore = options.RemoveBefore;
  item.KeepModificationTime = options.KeepModificationTime;
  TEditOutcome outcome;
  outcome.Ok = SaveAudioTag(item);
  outcome.ErrorMsg1 = item.ErrorMsg1;
  outcome.ErrorMsg2 = item.ErrorMsg2;
  outcome.Notes = item.Notes;
  item.ImageFn.clear();
  outcome.Saved = item;
  return outcome;
}

TEditOutcome RemoveTags(const QString& fileName) {
  TTagItem item;
  item.Filename = fileName;
  TEditOutcome outcome;
  outcome.Ok = RemoveAudioTag(item);
  outcome.ErrorMsg1 = item.ErrorMsg1;
  outcome.ErrorMsg2 = item.ErrorMsg2;
  return outcome;
}

TCoverSave DecideCoverSave(bool held, bool changed, int heldWidth, const TProgramOptions& options) {
  const bool resize = held && options.ResizeCover && heldWidth != options.CoverWidth;
  if (!changed && !resize && !options.RemoveTagBefore) return TCoverSave::KeepStored;
  if (!held) return TCoverSave::Remove;
  return resize ? TCoverSave::WriteResized : TCoverSave::WriteHeld;
}

int PreviousTrack(int index, int count) { return index > 0 && index <= count ? index - 1 : count - 1; }

int NextTrack(int index, int count) { return index + 1 < count && index >= 0 ? index + 1 : 0; }
