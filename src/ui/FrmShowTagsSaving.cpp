// Saving, tag removal and stepping through TrackList in the tag editor, and the album's list
// of files in track mode.
#include "FrmShowTags.h"

#include "CatalogueQueries.h"
#include "GlobalRecords.h"
#include "LogFile.h"
#include "RunMode.h"
#include "Settings.h"
#include "PathUtilities.h"
#include "MessageDialogs.h"
#include "SaveLosses.h"
#include "TagEditing.h"
#include "UnitRoutines.h"
#include "RenameAudioFile.h"
#include "UndoCommand.h"

#include <QPushButton>
#include <QToolButton>

namespace {
void Log(const char* method, const QString& text) {
  WriteToLog(QStringLiteral("frmShowTags.") + QLatin1String(method), text);
}
}  // namespace

bool TFrmShowTags::TagChanged() const { return FieldsChanged(*FStoredTag, STG->Shown()) || paCover->Changed(); }

// The grid's fields and the cover as the options say to write them, and how they are written;
// false with the reason in the window's error texts when the cover cannot be prepared.
bool TFrmShowTags::BuildSaveItem(const QString& file, const TProgramOptions& options, TTagItem& item, TSaveOptions& save) {
  save = TSaveOptions::From(options, APPinformation.TempDir);
  // With the read's identity: the tags shown go into the file they were read from or none.
  item = ItemToSave(STG->Shown(), file, FReadItem.ReadIdentity, save);
  if (const auto failure = paCover->PrepareForSaving(item, save, options)) {
    FErrorMsg1 = QStringLiteral("Error saving the tags");
    FErrorMsg2 = *failure;
    return false;
  }
  ApplySaveOptions(item, save);  // with the cover's part, for the losses asked about
  return true;
}

std::optional<TProgramOptions> AskAboutLosses(TProgramOptions& options, const QStringList& losses, const QString& where) {
  if (losses.isEmpty() || !options.ConfirmLosses) return options;
  bool dontAsk = false;
  const int answer = Dialogs().Ask(1, {QStringLiteral("Save"), QStringLiteral("Keep them"), QStringLiteral("Cancel")},
                                       HandleHTMLescapeChars(SaveLossText(losses)) + where + u'.',
                                       QStringLiteral("Keep them saves only your changes this time."),
                                       QStringLiteral("Don't ask again"), &dontAsk);
  if (answer != 0 && answer != 1) return std::nullopt;
  if (dontAsk) {
    options.ConfirmLosses = false;
    Write(ProgramRegistry(), Setting::ConfirmLosses, false);
  }
  return answer == 0 ? options : KeepingOptions(options);
}

bool TFrmShowTags::SaveTagInformation(const QString& file) {
  Log("SaveTagInformation", QStringLiteral("Enter"));
  FErrorMsg1.clear();
  FErrorMsg2.clear();
  TTagItem item;
  TSaveOptions save;
  if (!BuildSaveItem(file, FOptions, item, save)) return false;
  const std::optional<TProgramOptions> options = AskAboutLosses(FOptions, SaveLosses(FReadItem, item));
  if (!options) return false;
  if (options->RemoveTagBefore != FOptions.RemoveTagBefore || options->PreserveTags != FOptions.PreserveTags ||
      options->ConvertID3 != FOptions.ConvertID3) {
    if (!BuildSaveItem(file, *options, item, save)) return false;
  }
  const TEditOutcome outcome = SaveEditedTag(item, save);
  if (!outcome.Ok) {
    FErrorMsg1 = outcome.ErrorMsg1;
    FErrorMsg2 = outcome.ErrorMsg2;
    return false;
  }
  for (const QString& note : outcome.Notes) Log("SaveTagInformation", note);
  paCover->MarkSaved();
  // The file as it now is: sizes, gains, the cover's caption, the non-standard items.
  const int row = STG->currentRow();
  if (!GetTagInformation(file)) {
    ShowReadFailure();
    return true;
  }
  STG->setCurrentCell(std::max(row, 0), 1);
  return true;
}

bool TFrmShowTags::RemoveTagInformation(const QString& file) {
  Log("RemoveTagInformation", QStringLiteral("Enter"));
  FErrorMsg1.clear();
  FErrorMsg2.clear();
  const TEditOutcome outcome = RemoveTags(file);
  FErrorMsg1 = outcome.ErrorMsg1;
  FErrorMsg2 = outcome.ErrorMsg2;
  return outcome.Ok;
}

bool TFrmShowTags::SaveChanges() {
  if (!TagChanged()) {
    Dialogs().ShowSMD(4, QStringLiteral("Continue"), QString(), QStringLiteral("The tag was not saved!"),
                          QStringLiteral("Nothing to save."));
    return false;
  }
  if (!SaveTagInformation(CallBackInformation.AudioFilename)) {
    if (!FErrorMsg1.isEmpty()) {  // empty: the user cancelled
      Dialogs().ShowSMD(3, QStringLiteral("Exit"), QString(), FErrorMsg1, FErrorMsg2);
      CallBackInformation.Updated = false;
    }
    return false;
  }
  SetBadge(true);
  if (FOptions.ConfirmUpdate)
    Dialogs().ShowSMD(4, QStringLiteral("Continue"), QString(), QStringLiteral("The tag has been updated!"), QString());
  CallBackInformation.Updated = true;
  return true;
}

void TFrmShowTags::btnUpdateTagClick() {
  if (SaveChanges()) FinishUpdate();
}

void TFrmShowTags::btnRemoveTagClick() {
  if (Dialogs().Ask(2, {QStringLiteral("Remove"), QStringLiteral("Cancel")},
                        QStringLiteral("Do you wish to remove the whole tag of this audiofile?"), RemovalText(FReadItem, !paCover->Picture().IsEmpty(), TagChanged())) != 0)
    return;
  if (!RemoveTagInformation(CallBackInformation.AudioFilename)) {
    Dialogs().ShowSMD(3, QStringLiteral("Exit"), QString(), FErrorMsg1, FErrorMsg2);
    CallBackInformation.Updated = false;
    return;
  }
  if (!GetTagInformation(CallBackInformation.AudioFilename)) ShowReadFailure();
  Dialogs().ShowSMD(4, QStringLiteral("Continue"), QString(), QStringLiteral("The tag has been removed!"), QString());
  FinishUpdate();
}

void TFrmShowTags::UndoAndReread() {
  STG->CommitOpenEditor();
  if (!ResolveUnsavedChanges(QStringLiteral("Discard"))) return;
  const QStringList restored = UndoNewestOperation(Dialogs());
  const QString shown = CallBackInformation.AudioFilename;
  if (std::any_of(restored.cbegin(), restored.cend(), [&](const QString& file) { return SameFile(file, shown); }) &&
      !GetTagInformation(shown))
    ShowReadFailure();
}

void TFrmShowTags::FinishUpdate() {
  CallBackInformation.Updated = true;
  if (FOptions.ExitOnUpdate) {
    setResult(QDialog::Rejected);
    close();
  }
}

// Before the window lets go of a file with unsaved changes: saved, discarded, or kept (false).
bool TFrmShowTags::ResolveUnsavedChanges(const QString& discard) {
  if (!TagChanged()) return true;
  const int answer = Dialogs().Ask(2, {QStringLiteral("Save"), discard, QStringLiteral("Cancel")},
                                       QStringLiteral("You have made changes to the current audiofile!"),
                                       QStringLiteral("Do you wish to save the changes?"));
  if (answer == 0) return SaveChanges();
  return answer == 1;
}

void TFrmShowTags::btnPrevClick() {
  if (TrackList.isEmpty()) return;
  StepTo(PreviousTrack(TrackIndex, int(TrackList.size())));
}

void TFrmShowTags::btnNextClick() {
  if (TrackList.isEmpty()) return;
  StepTo(NextTrack(TrackIndex, int(TrackList.size())));
}

void TFrmShowTags::StepTo(int index) {
  if (TagChanged()) {
    const int answer = Dialogs().Ask(2, {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")},
                                         QStringLiteral("You have made changes to the current audiofile!"),
                                         QStringLiteral("Do you wish to save the changes?"));
    if (answer == 0) SaveChanges();  // and stay: the user sees the saved file before moving on
    if (answer != 1) return;
  }
  if (RunMode >= AlbumMode) return;
  TrackIndex = index;
  CallBackInformation.AudioFilename = TrackList.at(TrackIndex);
  if (!GetTagInformation(CallBackInformation.AudioFilename)) ShowReadFailure();
}

// A file that cannot be read shows why, and nothing of the file before it can be written into it.
void TFrmShowTags::ShowReadFailure() {
  ClearTagGrid();
  *FStoredTag = TagInfoRecord();
  paCover->Clear();
  btnNsTags->setVisible(false);
  FNsSeparator->setVisible(false);
  EnableFileActions(false);
  Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), FErrorMsg1, FErrorMsg2);
}

// Track mode: Previous and Next step through the existing files of the track's album, in the
// catalogue's order.
void TFrmShowTags::LoadAlbumTrackList() {
  const TCatalogueDatabase* db = CatalogueDatabase();
  TrackList = db ? ExistingAlbumFiles(*db, CATinformation.AudioFolder, TrackID) : QStringList();
  if (const qsizetype shown = TrackList.lastIndexOf(CallBackInformation.AudioFilename); shown >= 0) TrackIndex = int(shown);
}
