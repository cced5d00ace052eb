/*
 * Turns the tag editor's decisions into plain values. It copies fields between the editor's record
 * and the service item through the kRecordFields member-pointer table, and it checks typed values.
 * It builds and saves items, chooses what a save does with the cover, and writes the audio-panel
 * and removal texts. Saves and removals run inside an undo operation and hand the service's
 * messages back in a TEditOutcome.
 */
#include "TagEditing.h"

#include "UndoJournal.h"

#include "TagService.h"
#include "UnitRoutines.h"

#include <QRegularExpression>

TagInfoRecord RecordFromItem(const TTagItem& item) {
  TagInfoRecord record;
  // Each entry pairs a record field with the item's field of the same name, so all 24 texts copy
  // in one loop. The cover file is outside the table and is copied separately.
  for (const TRecordField& field : kRecordFields) record.*field.Record = item.*field.Item;
  record.ImageFn = item.ImageFn;
  return record;
}

TFieldCheck CheckTagField(QString TTagItem::*field, const QString& text) {
  const auto refuse = [&text](const char* reason) {
    return TFieldCheck{std::nullopt, QStringLiteral("Incorrect value \"%1\".").arg(text), QString::fromLatin1(reason)};
  };
  if (text.isEmpty()) return {text, {}, {}};
  // A date is judged by its length alone: it must be 4, 7 or 10 characters.
  if (field == &TTagItem::Released && text.size() != 4 && text.size() != 7 && text.size() != 10)
    return refuse("Valid values are: YYYY or YYYY-MM or YYYY-MM-DD");
  if ((field == &TTagItem::TrackNo || field == &TTagItem::DiscNo) && !IsNumberOfTotal(text))
    return refuse("Valid values are: a number, or a number and the total as 3/12");
  if (field == &TTagItem::BPM) {
    if (text == QLatin1String("0")) return {QString(), {}, {}};  // the spin editor's empty value
    const int bpm = text.toInt();
    // A text that is not a number converts to 0 and is refused, just as 121 is.
    if (bpm < 1 || bpm > 120) return refuse("Valid range is 1 to 120");
  }
  return {text, {}, {}};
}

bool FieldsChanged(const TagInfoRecord& stored, const TagInfoRecord& shown) {
  for (const TRecordField& field : kRecordFields) {
    // The compilation is left out of the loop so that it is compared exactly, after the loop.
    if (field.Record == &TagInfoRecord::Compilation) continue;
    if (!SameField(shown.*field.Record, stored.*field.Record)) return true;
  }
  return shown.Compilation != stored.Compilation;
}

TTagItem ItemToSave(const TagInfoRecord& shown, const QString& file, const TFileIdentity& readIdentity,
                    const TSaveOptions& options) {
  TTagItem item;
  for (const TRecordField& field : kRecordFields) item.*field.Item = shown.*field.Record;
  // A tempo of "0", or of text that is not a number, converts to 0 and is saved as no tempo.
  if (shown.BPM.toInt() == 0) item.BPM.clear();
  item.Filename = file;
  item.ReadIdentity = readIdentity;
  ApplySaveOptions(item, options);
  return item;
}

bool CoverEditable(const TTagItem& read) { return !IsWavAudio(read); }

TSaveOptions TSaveOptions::From(const TProgramOptions& options, const QString& tmpDir) {
  TSaveOptions save;
  save.Write.WriteUnicode = options.WriteUnicode;
  save.Write.WriteFormat = options.WriteFormat;
  save.Write.ConvertID3Version = options.ConvertID3;
  save.Write.PreserveTags = options.PreserveTags;
  save.Write.RemoveBefore = options.RemoveTagBefore;  // one rewrite: a failed save keeps the old tag
  save.Write.KeepModificationTime = options.KeepModificationTime;
  save.TmpDir = tmpDir;
  return save;
}

void ApplySaveOptions(TTagItem& item, const TSaveOptions& options) {
  item.TmpDir = options.TmpDir;
  CopyWriteOptions(options.Write, item);
}

TProgramOptions KeepingOptions(TProgramOptions options) {
  options.RemoveTagBefore = false;
  options.PreserveTags = true;
  options.ConvertID3 = false;
  return options;
}

TEditOutcome SaveEditedTag(TTagItem item, const TSaveOptions& options) {
  ApplySaveOptions(item, options);
  TEditOutcome outcome;
  TUndoOperation operation(QStringLiteral("tags"));
  // The undo operation is created before SaveAudioTag and destroyed only when the function
  // returns, so it spans the whole save.
  outcome.Ok = SaveAudioTag(item);
  outcome.ErrorMsg1 = item.ErrorMsg1;
  outcome.ErrorMsg2 = item.ErrorMsg2;
  outcome.Notes = item.Notes;
  // The picture file is cleared so that the outcome's item names no cover file.
  item.ImageFn.clear();
  outcome.Saved = item;
  return outcome;
}

TEditOutcome RemoveTags(const QString& fileName) {
  TTagItem item;
  item.Filename = fileName;
  TEditOutcome outcome;
  TUndoOperation operation(QStringLiteral("tag removal"));
  outcome.Ok = RemoveAudioTag(item);
  outcome.ErrorMsg1 = item.ErrorMsg1;
  outcome.ErrorMsg2 = item.ErrorMsg2;
  return outcome;
}

TCoverSave DecideCoverSave(TCoverHeld held, bool changed, int heldWidth, const TProgramOptions& options) {
  // A cover held per file always stays as stored. An unchanged cover also stays, unless the tag is
  // removed before writing.
  if (held == TCoverHeld::EachFilesOwn || (!changed && !options.RemoveTagBefore)) return TCoverSave::KeepStored;
  if (held == TCoverHeld::None) return TCoverSave::Remove;
  // Resizing is for a cover the user brings; the file's own cover keeps its bytes.
  const bool resize = changed && options.ResizeCover && heldWidth != options.CoverWidth;
  // Take an 800-pixel cover with ResizeCover on and a configured width of 500. If the user brought
  // it, it is resampled. If it is unchanged but rewritten after a removal, it is written at 800.
  return resize ? TCoverSave::WriteResized : TCoverSave::WriteHeld;
}

bool IsNumberOfTotal(const QString& text) {
  // The static expression is compiled only once. "3/12" and "7" match; "3/" and "/12" do not.
  static const QRegularExpression kNumber(QStringLiteral("^\\d+(/\\d+)?$"));
  return kNumber.match(text).hasMatch();
}

// With 5 files: 3 gives 2, 0 wraps to 4, and 7 starts from the end at 4. NextTrack with 5 files: 4
// wraps to 0, and -1 starts at 0.
int PreviousTrack(int index, int count) { return index > 0 && index <= count ? index - 1 : count - 1; }

int NextTrack(int index, int count) { return index + 1 < count && index >= 0 ? index + 1 : 0; }

TMemoText MemoText(const QString& stored) {
  const qsizetype cr = stored.indexOf(u'\r');
  // Take "a", CR LF, "b", CR, "c". The first CR is followed by LF, so CR LF is kept. Both breaks
  // become LF for editing, and both become CR LF when stored back.
  QString lineBreak = cr < 0                                           ? QStringLiteral("\n")
                      : stored.mid(cr, 2) == QLatin1String("\r\n") ? QStringLiteral("\r\n")
                                                                       : QStringLiteral("\r");
  QString edited = stored;
  // CR LF pairs are replaced before lone CRs, so that a pair becomes one LF rather than two.
  edited.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  return {edited, lineBreak};
}

QString StoredText(const TMemoText& memo) {
  QString text = memo.Edited;
  return memo.LineBreak == QLatin1String("\n") ? text : text.replace(u'\n', memo.LineBreak);
}

namespace {
// " (Gain 0.410000)": the factor to two significant digits with six decimals.
QString GainText(const QString& gain, const QString& peak, float factor) {
  return gain + QStringLiteral(" (Peak ") + peak + QStringLiteral(")") + QStringLiteral(" (Gain ") +
         FormatNumber(QLocale(), factor, 2, 6) + QStringLiteral(")");
}

QString TagSizeText(const TTagItem& item) {
  if (item.ID3v2exist && item.APEexist) return item.TagSize + QStringLiteral(" (") + item.TagType + QStringLiteral(" + APEv2)");
  if (item.ID3v2exist) return item.TagSize + QStringLiteral(" (") + item.TagType + QStringLiteral(")");
  if (item.APEexist) return item.TagSize + QStringLiteral(" (APEv2)");
  return item.TagType.isEmpty() ? item.TagSize : item.TagSize + QStringLiteral(" (") + item.TagType + QStringLiteral(")");
}
}  // namespace

QList<TAudioRow> AudioPanelRows(const TTagItem& read) {
  const std::pair<const char*, QString> rows[] = {
      {"AudioType", read.AudioType},
      {"Filesize", read.FileSize},
      {"Duration", read.Duration},
      {"Version", read.Version},
      {"Encoder", read.Encoder},
      {"BitRate", read.BitRate},
      {"Compressed", read.Ratio},
      {"SampleRate", read.SampleRate},
      {"ChannelMode", read.ChannelMode},
      {"TrackGain", read.TrackGain.isEmpty() ? QString() : GainText(read.TrackGain, read.TrackPeak, read.ReplayGainT)},
      {"AlbumGain", read.AlbumGain.isEmpty() ? QString() : GainText(read.AlbumGain, read.AlbumPeak, read.ReplayGainA)},
      {"Tagsize", read.TagSize.isEmpty() ? QString() : TagSizeText(read)},
  };
  QList<TAudioRow> shown;
  for (const auto& [caption, value] : rows)
    if (QString text = TrimText(value); !text.isEmpty()) shown.append({QString::fromLatin1(caption), std::move(text)});
  return shown;
}

QString RemovalText(const TTagItem& read, bool coverShown, bool unsavedChanges) {
  QStringList parts{QStringLiteral("every tag field")};
  if (coverShown || !read.ImageType.isEmpty()) parts << QStringLiteral("the cover");
  if (!read.NsItems.isEmpty()) parts << QStringLiteral("%1 non-standard item(s)").arg(read.NsItems.size());
  if (!read.TrackGain.isEmpty() || !read.AlbumGain.isEmpty()) parts << QStringLiteral("the ReplayGain values");
  // Example: with a stored cover, two non-standard items and a track gain, the text reads "This
  // removes every tag field, the cover, 2 non-standard item(s), the ReplayGain values."
  QString text = QStringLiteral("This removes ") + parts.join(QStringLiteral(", ")) + u'.';
  if (unsavedChanges) text += QStringLiteral("<BR>Your unsaved changes are lost too.");
  return text;
}
