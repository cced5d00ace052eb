#pragma once

#include "GlobalRecords.h"
#include "ImageRoutines.h"

#include <QGroupBox>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
struct TSaveOptions;
struct TTagItem;

// The tag editor's cover panel: it holds the cover, shows it with its caption, lets the user
// add, paste, drop, copy and remove it, and decides how a save writes it.
class TCoverPanel : public QGroupBox {
  Q_OBJECT
public:
  explicit TCoverPanel(QWidget* parent);

  // The file's own cover (item.ImageFn, deleted once read); afterwards nothing is changed.
  void Load(const TTagItem& item);
  // No cover, nothing changed, the buttons enabled.
  void Reset();
  // No cover is shown, as for a file that cannot be read.
  void Clear();
  // Several files with different covers: none is shown, and an unchanged panel keeps each.
  void ShowDifferent();
  void SetEditable(bool on);

  // The user changed the cover since it was loaded or last saved.
  bool Changed() const { return FChanged; }
  void MarkSaved() { FChanged = false; }

  // Sets the item's new cover (ImageFn, written into save.TmpDir) or the save's KeepImage from the
  // held cover (DecideCoverSave); the reason when it cannot.
  std::optional<QString> PrepareForSaving(TTagItem& item, TSaveOptions& save, const TProgramOptions& options);

  QLabel* Display() const { return FDisplay; }
  const TPicture& Picture() const { return FPicture; }
  const QString& Caption() const { return FCaption; }
  QMenu* PopUp() const { return FPopUp; }

  // Asks for a picture file, starting in a folder; empty when the user cancels. Tests answer it.
  using TChooseFile = std::function<QString(QWidget* parent, const QString& folder)>;
  void SetImageFileChooser(TChooseFile chooser) { FChooseImageFile = std::move(chooser); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPushButton* AddButton(const char* name, const char* caption, const char* hint, const QColor& colour, int y);
  void BuildActions();
  void ShowCaption(const QString& text, qint64 size);
  void ShowPicture();
  void TakeNewCover(qint64 size);
  bool TakeCoverFile(const QString& file);
  void AddImageClick();
  void PasteImage();
  void RemoveImageClick();
  void CopyImage();
  void PopUpShown();
  void DropFiles(const QStringList& files);

  QLabel* FDisplay = nullptr;
  QPushButton *FAdd = nullptr, *FPaste = nullptr, *FRemove = nullptr;
  QMenu* FPopUp = nullptr;
  QAction *FCopyAction = nullptr, *FPasteAction = nullptr;
  TChooseFile FChooseImageFile;
  TPicture FPicture;
  QString FCaption;
  bool FChanged = false;
  bool FEachFilesOwn = false;  // shown different: an unchanged panel saves each file's own cover
};
