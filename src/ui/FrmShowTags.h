#pragma once

#include "GlobalRecords.h"
#include "ImageRoutines.h"
#include "TagGrid.h"
#include "WindowParts.h"

#include <QStringList>
#include <functional>

class QAction;
class QGroupBox;
class QMenu;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
struct TTagItem;

// The files Previous and Next step through and the current one's position; the opener fills them.
extern QStringList TrackList;
extern int TrackIndex;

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
  QGroupBox* CoverPanel() const { return paCover; }
  QLabel* CoverDisplay() const { return DisImage; }
  QLabel* UpdateBadge() const { return FBadge; }
  const TagInfoRecord& StoredTag() const { return FStoredTag; }
  const TPicture& CoverPicture() const { return FCoverPicture; }
  const QString& CoverCaption() const { return FCoverCaption; }
  QPushButton* Button(const QString& name) const;
  // The display options of the options window: applied when the window is built and each time
  // the options window closes.
  void ApplyDisplayOptions();
  QToolButton* ToolButton(const QString& name) const;

  bool TagChanged() const;
  QMenu* ImagePopUp() const { return FImagePopUp; }

  // Asks for a picture file, starting in a folder; empty when the user cancels. Tests answer it.
  using TChooseFile = std::function<QString(QWidget* parent, const QString& folder)>;
  void SetImageFileChooser(TChooseFile chooser) { FChooseImageFile = std::move(chooser); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  TProgramOptions& FOptions;
  TGlobalOptions& FGlobal;
  void BuildToolbar(QWidget* paper);
  void BuildPanels(QWidget* paper);
  void FormShow() override;
  bool GetTagInformation(const QString& file);
  void FillAudioGrid(const TTagItem& item);
  void FillTagGrid(const TTagItem& item);
  void ClearTagGrid();
  void ShowReadFailure();
  std::optional<QString> STGCellValidate(int row, const QString& text);
  void SetBadge(bool saved);
  void EnableFileActions(bool on);
  void OpenTagDefinitions();

  // Cover (FrmShowTagsCover.cpp).
  void ResetCover();
  void ShowCoverCaption(const QString& text, qint64 size);
  void ShowCover();
  void LoadCover(const TTagItem& item);
  bool PrepareCoverForSaving(TTagItem& item);
  void BuildCoverActions();
  void btnAddImageClick();
  void PasteImage();
  void btnRemoveImageClick();
  void CopyImage();
  void ImagePopUpPopup();
  void DropFiles(const QStringList& files);
  bool TakeCoverFile(const QString& file);
  void CoverChanged(qint64 size);

  // Saving and navigation (FrmShowTagsSaving.cpp).
  bool SaveTagInformation(const QString& file);
  bool RemoveTagInformation(const QString& file);
  void btnUpdateTagClick();
  void btnRemoveTagClick();
  void btnPrevClick();
  void btnNextClick();
  void StepTo(int index);
  void FinishUpdate();

  QWidget* FToolbar = nullptr;
  QLabel* laFilename = nullptr;
  QTableWidget* STGaudio = nullptr;
  TTagGrid* STG = nullptr;
  QGroupBox* paCover = nullptr;
  QLabel* DisImage = nullptr;
  QPushButton *btnAddImage = nullptr, *btnPasteImage = nullptr, *btnRemoveImage = nullptr;
  QPushButton *btnPrev = nullptr, *btnNext = nullptr, *btnUpdate = nullptr;
  QLabel* FBadge = nullptr;
  QToolButton *btnNsTags = nullptr, *btnRemoveTag = nullptr;
  QWidget* FNsSeparator = nullptr;
  QMenu* FImagePopUp = nullptr;
  QAction *mnuCopyImage = nullptr, *mnuPasteImage = nullptr;
  TChooseFile FChooseImageFile;

  TagInfoRecord FStoredTag;
  TPicture FCoverPicture;
  QString FCoverCaption;
  QString FErrorMsg1, FErrorMsg2;
  QString FNsTaglist;  // the current file's non-standard tags, "name=value;..." as the engine lists them
  bool FValidating = false;
};
