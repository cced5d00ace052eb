#pragma once

#include "CoverPanel.h"
#include "GlobalRecords.h"
#include "TagGrid.h"
#include "TagItem.h"
#include "WindowParts.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct TSaveOptions;

class QAction;
class QGroupBox;
class QMenu;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

// The files Previous and Next step through and the current one's position; the opener fills them.
extern QStringList TrackList;
extern int TrackIndex;

// What an edited cell of the tag grid becomes: the text to store, or nothing (the user was told
// why) to keep the cell as it was.
std::optional<QString> ValidateTagCell(int row, const QString& text);

// What the user says to a save that would drop items they did not edit ("where": the files it
// concerns, after the list): the options to save with, or none when they cancelled. "Don't ask
// again" turns the option's question off.
std::optional<TProgramOptions> AskAboutLosses(TProgramOptions& options, const QStringList& losses,
                                              const QString& where = QString());

// The tag editor: one file's audio properties, its tag fields and its cover, with saving, tag
// removal and stepping through TrackList. Shown modally; it deletes itself when closed.
class TFrmShowTags : public TModalWindow {
  Q_OBJECT
public:
  // The options window it opens changes options, and the editor applies them at once.
  TFrmShowTags(TProgramOptions& options, TGlobalOptions& global, QWidget* parent = nullptr);
  ~TFrmShowTags() override;

  // For tests and the opener: the window's parts and state.
  QTableWidget* AudioGrid() const { return STGaudio; }
  TTagGrid* TagGrid() const { return STG; }
  QLabel* FilenameLabel() const { return laFilename; }
  TCoverPanel* CoverPanel() const { return paCover; }
  QLabel* UpdateBadge() const { return FBadge; }
  QLabel* ProblemsLabel() const { return laProblems; }
  QPushButton* Button(const QString& name) const;
  // The display options of the options window: applied when the window is built and each time
  // the options window closes.
  void ApplyDisplayOptions();
  QToolButton* ToolButton(const QString& name) const;

  bool TagChanged() const;

protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  TProgramOptions& FOptions;
  TGlobalOptions& FGlobal;
  void BuildToolbar(QWidget* paper);
  void BuildPanels(QWidget* paper);
  void FormShow() override;
  bool GetTagInformation(const QString& file);
  // Undoes the newest operation (edits not saved yet are saved or dropped first) and shows the
  // file as it is then.
  void UndoAndReread();
  void FillAudioGrid(const TTagItem& item);
  void FillTagGrid(const TTagItem& item);
  void ClearTagGrid();
  void ShowReadFailure();
  void SetBadge(bool saved);
  void EnableFileActions(bool on);
  void OpenTagDefinitions();

  // The line of findings under the file name and its Fix button (FrmShowTagsProblems.cpp).
  void BuildProblemsLine(QWidget* paper);
  void ShowProblems(const TTagItem& item);
  void btnFixClick();

  // Saving and navigation (FrmShowTagsSaving.cpp).
  bool BuildSaveItem(const QString& file, const TProgramOptions& options, TTagItem& item, TSaveOptions& save);
  bool SaveTagInformation(const QString& file);
  bool RemoveTagInformation(const QString& file);
  bool SaveChanges();
  bool ResolveUnsavedChanges(const QString& discard);
  void btnUpdateTagClick();
  void btnRemoveTagClick();
  void btnPrevClick();
  void btnNextClick();
  void StepTo(int index);
  void LoadAlbumTrackList();
  void FinishUpdate();

  QWidget* FToolbar = nullptr;
  QLabel* laFilename = nullptr;
  QWidget* FProblems = nullptr;
  QLabel* laProblems = nullptr;
  QPushButton* btnFix = nullptr;
  QTableWidget* STGaudio = nullptr;
  TTagGrid* STG = nullptr;
  TCoverPanel* paCover = nullptr;
  QPushButton *btnPrev = nullptr, *btnNext = nullptr, *btnUpdate = nullptr;
  QLabel* FBadge = nullptr;
  QToolButton *btnNsTags = nullptr, *btnRemoveTag = nullptr;
  QWidget* FNsSeparator = nullptr;

  std::unique_ptr<TagInfoRecord> FStoredTag;  // held so that the header's users need not compile TagEditing.h
  TTagItem FReadItem;  // the file as last read: what a save could drop, what a removal takes
  QString FErrorMsg1, FErrorMsg2;
};
