// The cover panel of the tag editor: showing and changing the held cover, and preparing it for a save.
#include "FrmShowTags.h"

#include "DataModule.h"
#include "ShellOperations.h"
#include "TagEditing.h"
#include "TagItem.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>

namespace {
// Side in pixels of the square that a cover is fitted into for display. ShowCover scales larger
// covers down to it and shows smaller ones at their own size.
constexpr int kDisplaySide = 200;
// Caps how many characters of the track title go into the name of the temporary cover file.
constexpr int kMaxTitleInFileName = 120;

// The track title as part of a file name: characters no file system takes become "_".
QString SafeFileNamePart(const QString& title) {
  QString safe;
  for (QChar c : title.left(kMaxTitleInFileName))
    safe += (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) ? QChar(u'_') : c;
  // A title of just "." or ".." would name the current or parent folder, so it becomes "_".
  if (safe == QLatin1String(".") || safe == QLatin1String("..")) safe = QStringLiteral("_");
  return safe;
}
}  // namespace

// Returns the panel to having no cover: the four buttons are enabled and the held picture, the
// display and the caption are cleared. The group box title is left as it is; ShowCoverCaption sets
// that.
void TFrmShowTags::ResetCover() {
  for (QPushButton* button : {btnAddImage, btnPasteImage, btnRemoveImage, btnUpdate}) button->setEnabled(true);
  FCoverPicture.Clear();
  DisImage->clear();
  FCoverCaption.clear();
}

// Produces one of three titles: "Cover" when text is empty; "Cover (text ¤ n bytes)" when size is
// positive, with n in the locale's digit grouping; otherwise "Cover (text)". For example, "JPEG:
// 500x500" with size 45123 gives "Cover (JPEG: 500x500 ¤ 45,123 bytes)" in an English locale.
void TFrmShowTags::ShowCoverCaption(const QString& text, qint64 size) {
  if (text.isEmpty())
    paCover->setTitle(QStringLiteral("Cover"));
  else if (size > 0)
    paCover->setTitle(QStringLiteral("Cover (") + text + QStringLiteral(" ¤ ") + QLocale().toString(size) +
                      QStringLiteral(" bytes)"));
  else
    paCover->setTitle(QStringLiteral("Cover (") + text + QStringLiteral(")"));
}

// At its own size when it fits, else scaled down with its proportions kept, by the Lanczos filter.
void TFrmShowTags::ShowCover() {
  // An empty picture clears the display, so no earlier pixmap stays shown.
  if (FCoverPicture.IsEmpty()) {
    DisImage->clear();
    return;
  }
  const QImage& image = FCoverPicture.Image;
  QImage shown = image;
  // Only a cover with a side over kDisplaySide is scaled. A 150x150 cover is shown as it is.
  if (image.width() > kDisplaySide || image.height() > kDisplaySide) {
    // KeepAspectRatio fits the longer side to 200, so 1000x400 becomes 200x80. expandedTo keeps
    // each side at least 1 pixel, so a 2000x3 strip, which would scale to 200x0, still gets a
    // usable size.
    const QSize fitted = image.size().scaled(kDisplaySide, kDisplaySide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    shown = LanczosResample(image, fitted);
  }
  DisImage->setPixmap(QPixmap::fromImage(shown));
}

// Shows the cover from the file named by item.ImageFn, then deletes that file in every case. After
// this the picture exists only in FCoverPicture.
void TFrmShowTags::LoadCover(const TTagItem& item) {
  // An empty file name and a file that cannot be loaded as a picture both end with no cover and
  // the plain "Cover" title.
  if (item.ImageFn.isEmpty() || !FCoverPicture.LoadFromFile(item.ImageFn)) {
    FCoverPicture.Clear();
    FCoverCaption.clear();
    ShowCover();
    ShowCoverCaption(QString(), 0);
  } else {
    ShowCover();
    // The caption joins the item's image type with the loaded picture's pixel size. The byte count
    // comes from converting the text item.ImageSize to a number; text that is not a number gives
    // 0, and the title then shows no byte count.
    FCoverCaption = item.ImageType + QStringLiteral(": %1x%2").arg(FCoverPicture.Image.width()).arg(FCoverPicture.Image.height());
    ShowCoverCaption(FCoverCaption, item.ImageSize.toLongLong());
  }
  // Removed even when the load failed.
  if (!item.ImageFn.isEmpty()) QFile::remove(item.ImageFn);
}

// Sets the item's ImageFn (or KeepImage) from the held cover. False when the cover cannot be
// written, with the reason in the window's error texts.
bool TFrmShowTags::PrepareCoverForSaving(TTagItem& item) {
  // The decision depends on whether a cover is held, whether it changed since the read, its width
  // and the options. KeepStored, Remove and WriteResized are handled below; any other outcome
  // writes the cover as it is held.
  const TCoverSave decision =
      DecideCoverSave(!FCoverPicture.IsEmpty(), FStoredTag.ImageChanged, FCoverPicture.Image.width(), FOptions);
  // Only KeepImage is set and no file is written, so the cover already in the tag stays.
  if (decision == TCoverSave::KeepStored) {
    item.KeepImage = true;
    return true;
  }
  // Returns without setting ImageFn or KeepImage.
  if (decision == TCoverSave::Remove) return true;
  // The folder and the name are joined without a separator, so TempDir has to end with one. The
  // name is the sanitised title, then " ¤ Image.", then an extension chosen from the picture.
  const QString temporary =
      APPinformation.TempDir + SafeFileNamePart(item.TrackTitle) + QStringLiteral(" ¤ Image.") + ImageExtFromPicture(FCoverPicture);
  // On a failed write both error texts are set and ImageFn is left as it was.
  if (!FCoverPicture.SaveToFile(temporary)) {
    FErrorMsg1 = QStringLiteral("Error saving the tags");
    FErrorMsg2 = QStringLiteral("Cannot write the cover to \"%1\"").arg(temporary);
    return false;
  }
  // Set before the resize so that the file at full size is what gets saved when no resize follows
  // or the resize fails.
  item.ImageFn = temporary;
  if (decision != TCoverSave::WriteResized) return true;
  // A resize that fails keeps the cover at its own size rather than dropping it.
  const QString resized = ResizeImageFile(temporary, FOptions.CoverWidth, 0);
  if (resized.isEmpty()) return true;
  // The delete's error text is dropped: a temporary file that cannot be removed does not fail the
  // save.
  QString ignored;
  ShellDeleteFile(temporary, kSilentFileOperation, ignored);
  item.ImageFn = resized;
  return true;
}

// --- changing the cover: add, paste, drop, copy, remove ---

void TFrmShowTags::BuildCoverActions() {
  // The file chooser is held as a function member, and btnAddImageClick calls it through
  // FChooseImageFile. The filter offers four extensions.
  FChooseImageFile = [](QWidget* parent, const QString& folder) {
    return QFileDialog::getOpenFileName(parent, QString(), folder, QStringLiteral("ImageFiles (*.bmp *.gif *.jpg *.png)"));
  };
  // The menu belongs to the window. ImagePopUpPopup, connected below, sets both actions' enabled
  // state each time the menu opens.
  FImagePopUp = new QMenu(this);
  FImagePopUp->setObjectName(QStringLiteral("ImagePopUp"));
  mnuCopyImage = FImagePopUp->addAction(QStringLiteral("Copy Image"), this, &TFrmShowTags::CopyImage);
  FImagePopUp->addSeparator();
  mnuPasteImage = FImagePopUp->addAction(QStringLiteral("Paste Image"), this, &TFrmShowTags::PasteImage);
  connect(FImagePopUp, &QMenu::aboutToShow, this, &TFrmShowTags::ImagePopUpPopup);
  DisImage->setContextMenuPolicy(Qt::CustomContextMenu);
  // The request's position is in DisImage's coordinates and is mapped to global coordinates for
  // the popup.
  connect(DisImage, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FImagePopUp->popup(DisImage->mapToGlobal(at)); });
  DisImage->setAcceptDrops(true);
  // Drag and drop for DisImage is handled in eventFilter below.
  DisImage->installEventFilter(this);
  connect(btnAddImage, &QPushButton::clicked, this, &TFrmShowTags::btnAddImageClick);
  connect(btnPasteImage, &QPushButton::clicked, this, &TFrmShowTags::PasteImage);
  connect(btnRemoveImage, &QPushButton::clicked, this, &TFrmShowTags::btnRemoveImageClick);
}

// The shared ending of adding, pasting and dropping. The caption uses the picture's own type and
// size, and ImageChanged tells DecideCoverSave that the held cover differs from the stored one.
void TFrmShowTags::CoverChanged(qint64 size) {
  ShowCover();
  FCoverCaption = ImageTypeFromPicture(FCoverPicture) +
                  QStringLiteral(": %1x%2").arg(FCoverPicture.Image.width()).arg(FCoverPicture.Image.height());
  ShowCoverCaption(FCoverCaption, size);
  FStoredTag.ImageChanged = true;
}

// Loads a picture file as the new cover; the held cover stays when the file is no picture.
bool TFrmShowTags::TakeCoverFile(const QString& file) {
  // The file is loaded into a local picture first, so a failed load leaves FCoverPicture
  // untouched.
  TPicture picture;
  if (!picture.LoadFromFile(file)) {
    DM->Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("Cannot accept imagefile!"), QString());
    return false;
  }
  FCoverPicture = picture;
  CoverChanged(GraphicStreamSize(FCoverPicture));
  return true;
}

void TFrmShowTags::btnAddImageClick() {
  // In AlbumMode the chooser opens in the audio file's folder; otherwise it opens in the
  // catalogue's image folder.
  const QString folder =
      RunMode == AlbumMode ? QFileInfo(CallBackInformation.AudioFilename).absolutePath() : CATinformation.ImageFolder;
  const QString file = FChooseImageFile(this, folder);
  // A cancelled chooser returns an empty name and nothing changes.
  if (!file.isEmpty()) TakeCoverFile(file);
}

void TFrmShowTags::PasteImage() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // There are two refusals, each with its own message and each leaving the cover as it was: a
  // clipboard with no image, and image data that converts to a null QImage.
  if (!data || !data->hasImage()) {
    DM->Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("No image found in ClipBoard!"), QString());
    return;
  }
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull()) {
    DM->Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("Invalid image in ClipBoard!"), QString());
    return;
  }
  FCoverPicture.AssignBitmap(image);
  // The byte count for a pasted picture comes from BitmapStreamSize, not from a file.
  CoverChanged(BitmapStreamSize(FCoverPicture));
}

void TFrmShowTags::btnRemoveImageClick() {
  FCoverPicture.Clear();
  ShowCover();
  FCoverCaption.clear();
  ShowCoverCaption(QString(), 0);
  // Counts as a change, so DecideCoverSave can remove the stored cover on the next save.
  FStoredTag.ImageChanged = true;
}

void TFrmShowTags::CopyImage() {
  // Does nothing when no cover is held.
  if (!FCoverPicture.IsEmpty()) QGuiApplication::clipboard()->setImage(FCoverPicture.Image);
}

void TFrmShowTags::ImagePopUpPopup() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Set again on each opening, because the clipboard and the cover can change between openings.
  mnuPasteImage->setEnabled(data && data->hasImage());
  mnuCopyImage->setEnabled(!FCoverPicture.IsEmpty());
}

void TFrmShowTags::DropFiles(const QStringList& files) {
  // An empty list, for example a drop of only non-local URLs, is ignored without a message.
  if (files.isEmpty()) return;
  if (files.size() > 1) {
    DM->Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("Only one file can be dropped!"), QString());
    return;
  }
  // When ImageTypeFromExt returns 99 for the file's extension, the file is refused before any load
  // is tried.
  if (ImageTypeFromExt(files.first()) == 99) {
    DM->Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), QStringLiteral("Not a valid image file!"), QString());
    return;
  }
  TakeCoverFile(files.first());
}

// The cover display takes dropped files as copies: whatever the source offers, it never moves
// or deletes the file.
bool TFrmShowTags::eventFilter(QObject* watched, QEvent* event) {
  // Events for any other watched object go on to QDialog's filter.
  if (watched != DisImage) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      // Declined unless the drag carries URLs and the source allows copying. Returning false lets
      // the widget handle the event as usual.
      if (!drag->mimeData()->hasUrls() || !(drag->possibleActions() & Qt::CopyAction)) return false;
      // The drop action is set to copy before accepting, so the source is told about a copy even
      // if it proposed a move.
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      QStringList files;
      // Remote URLs are skipped, so a drop of only remote URLs reaches DropFiles as an empty list.
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
      DropFiles(files);
      return true;
    }
    default: return false;
  }
}
