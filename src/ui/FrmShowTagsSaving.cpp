// Saving, tag removal and stepping through TrackList in the tag editor, and the album's list
// of files in track mode.
#include "FrmShowTags.h"

#include "Corvidsql.h"
#include "DataModule.h"
#include "PathUtilities.h"
#include "TagEditing.h"

#include <QPushButton>
#include <QToolButton>

namespace {
void Log(const char* method, const QString& text) {
  DM->WriteToLog(QStringLiteral("frmShowTags.") + QLatin1String(method), text);
}

QString Compilation(bool checked) { return checked ? QStringLiteral("1") : QString(); }
}  // namespace

bool TFrmShowTags::TagChanged() const {
  for (int row = 0; row < kTagRows; ++row) {
    if (row == kCompilationRow) continue;
    if (STG->Value(row) != FStoredTag.*TagRow(row).Field) return true;
  }
  if (paCover->Changed()) return true;
  return Compilation(STG->CompilationChecked()) != FStoredTag.Compilation;
}

bool TFrmShowTags::SaveTagInformation(const QString& file) {
  Log("SaveTagInformation", QStringLiteral("Enter"));
  FErrorMsg1.clear();
  FErrorMsg2.clear();

  TTagItem item;
  for (int row = 0; row < kTagRows; ++row) {
    if (row == kCompilationRow || row == kBpmRow) continue;
    item.*TagRow(row).ItemField() = STG->Value(row);
  }
  if (STG->Value(kBpmRow).toInt() != 0) item.BPM = STG->Value(kBpmRow);
  item.Compilation = Compilation(STG->CompilationChecked());
  if (const auto failure = paCover->PrepareForSaving(item, APPinformation.TempDir)) {
    FErrorMsg1 = QStringLiteral("Error saving the tags");
    FErrorMsg2 = *failure;
    return false;
  }
  item.Filename = file;
  const TEditOutcome outcome = SaveEditedTag(item, TSaveOptions::From(FOptions, APPinformation.TempDir));
  if (!outcome.Ok) {
    FErrorMsg1 = outcome.ErrorMsg1;
    FErrorMsg2 = outcome.ErrorMsg2;
    return false;
  }
  for (const QString& note : outcome.Notes) Log("SaveTagInformation", note);
  FStoredTag = RecordFromItem(outcome.Saved);
  paCover->MarkSaved();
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

void TFrmShowTags::btnUpdateTagClick() {
  if (!TagChanged()) {
    DM->Dialogs().ShowSMD(4, QStringLiteral("Continue"), QString(), QStringLiteral("The tag was not saved!"),
                          QStringLiteral("Nothing to save."));
    return;
  }
  if (!SaveTagInformation(CallBackInformation.AudioFilename)) {
    DM->Dialogs().ShowSMD(3, QStringLiteral("Exit"), QString(), FErrorMsg1, FErrorMsg2);
    CallBackInformation.Updated = false;
    return;
  }
  SetBadge(true);
  if (FOptions.ConfirmUpdate)
    DM->Dialogs().ShowSMD(4, QStringLiteral("Continue"), QString(), QStringLiteral("The tag has been updated!"), QString());
  FinishUpdate();
}

void TFrmShowTags::btnRemoveTagClick() {
  if (!RemoveTagInformation(CallBackInformation.AudioFilename)) {
    DM->Dialogs().ShowSMD(3, QStringLiteral("Exit"), QString(), FErrorMsg1, FErrorMsg2);
    CallBackInformation.Updated = false;
    return;
  }
  if (!GetTagInformation(CallBackInformation.AudioFilename)) ShowReadFailure();
  DM->Dialogs().ShowSMD(4, QStringLiteral("Continue"), QString(), QStringLiteral("The tag has been removed!"), QString());
  FinishUpdate();
}

void TFrmShowTags::FinishUpdate() {
  CallBackInformation.Updated = true;
  if (FOptions.ExitOnUpdate) {
    setResult(QDialog::Rejected);
    close();
  }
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
  if (TagChanged() &&
      DM->Dialogs().ShowSMD(2, QStringLiteral("Yes"), QStringLiteral("No"),
                            QStringLiteral("You have made changes to the current audiofile!"),
                            QStringLiteral("Do you wish to save the changes?"))) {
    btnUpdateTagClick();
    return;
  }
  if (RunMode >= AlbumMode) return;
  TrackIndex = index;
  CallBackInformation.AudioFilename = TrackList.at(TrackIndex);
  if (!GetTagInformation(CallBackInformation.AudioFilename)) ShowReadFailure();
}

// A file that cannot be read shows why, and nothing of the file before it can be written into it.
void TFrmShowTags::ShowReadFailure() {
  ClearTagGrid();
  FStoredTag = TagInfoRecord();
  paCover->Clear();
  btnNsTags->setVisible(false);
  FNsSeparator->setVisible(false);
  EnableFileActions(false);
  DM->Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), FErrorMsg1, FErrorMsg2);
}

// Track mode: Previous and Next step through the existing files of the track's album, in the
// catalogue's order.
void TFrmShowTags::LoadAlbumTrackList() {
  TrackList.clear();
  const TCatalogueDatabase* db = DM->CatalogueDatabase();
  std::unique_ptr<TQueryResult> tracks;
  if (!db || !OpenAlbumTrackIDs(*db, GetAlbumIDOfTrack(*db, TrackID), tracks)) return;
  for (; !tracks->AtEnd(); tracks->MoveNext()) {
    const QString file = GetAudioFilePath(*db, CATinformation.AudioFolder, tracks->FieldInteger(QStringLiteral("TrackID")));
    if (!FileExists(file)) continue;
    if (file == CallBackInformation.AudioFilename) TrackIndex = int(TrackList.size());
    TrackList << file;
  }
}
