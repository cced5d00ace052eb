/*
 * Shows the cover and lets the user replace it with a file, a paste or a drop, copy it, or remove
 * it. FPicture holds the cover, FDisplay shows it scaled, and the group box title carries its
 * caption. FChanged and FEachFilesOwn record what the user did, and PrepareForSaving turns them
 * into the save's choice. A picture that will be saved is written to a temporary file. Load,
 * Clear, ShowDifferent, TakeNewCover and RemoveImageClick each set both flags, so the last of them
 * called decides the next save.
 */
#include "CoverPanel.h"

#include "GlobalRecords.h"
#include "MessageDialogs.h"
#include "RunMode.h"
#include "ShellOperations.h"
#include "TagEditing.h"
#include "TagItem.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>

namespace {
constexpr int kDisplaySide = 200;
// Long titles are cut to this many characters before the temporary cover file is named.
constexpr int kMaxTitleInFileName = 120;

// The track title as part of a file name: characters no file system takes become "_".
QString SafeFileNamePart(const QString& title) {
  QString safe;
  for (QChar c : title.left(kMaxTitleInFileName))
    safe += (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) ? QChar(u'_') : c;
  if (safe == QLatin1String(".") || safe == QLatin1String("..")) safe = QStringLiteral("_");
  return safe;
}

QString SizeCaption(const QString& type, const QImage& image) {
  // Example: type "JPEG" and a 500x400 image give "JPEG: 500x400".
  return type + QStringLiteral(": %1x%2").arg(image.width()).arg(image.height());
}

void Tell(const QString& text) {
  Dialogs().ShowSMD(3, QStringLiteral("Continue"), QString(), text, QString());
}
// PasteImage tries these types in this order, and the first whose bytes load wins.
const QString kEncodedPictures[] = {QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                                    QStringLiteral("image/bmp")};

bool HoldsPicture(const QMimeData* data) {
  // A clipboard with no data holds no picture.
  if (!data) return false;
  return data->hasImage() || std::any_of(std::begin(kEncodedPictures), std::end(kEncodedPictures),
                                         [&](const QString& mime) { return data->formats().contains(mime); });
}
}  // namespace

TCoverPanel::TCoverPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("Cover"), parent) {
  setObjectName(QStringLiteral("paCover"));
  FDisplay = new QLabel(this);
  FDisplay->setObjectName(QStringLiteral("DisImage"));
  FDisplay->setGeometry(6, 20, kDisplaySide, kDisplaySide);
  FDisplay->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Each button is placed at the given y, to the right of the display, which ends at x 206.
  FAdd = AddButton("btnAddImage", "Add/Change Image", "Add or Change Image", QColor(0, 128, 0), 20);
  FPaste = AddButton("btnPasteImage", "Paste Image", "Paste image from clipboard.", QColor(0, 128, 0), 52);
  FRemove = AddButton("btnRemoveImage", "Remove Image", "Remove the image", QColor(192, 0, 0), 84);
  // Must come after the display and the buttons exist, because it connects their signals.
  BuildActions();
}

QPushButton* TCoverPanel::AddButton(const char* name, const char* caption, const char* hint, const QColor& colour, int y) {
  auto* button = new QPushButton(QString::fromLatin1(caption), this);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(QString::fromLatin1(hint));
  button->setGeometry(208, y, 98, 26);
  // 8 points as designed, smaller where the face at hand is too wide for the caption.
  QFont font = button->font();
  double points = 8;
  // The caption must fit in 92 pixels (the button's 98 less 6). The size drops by half a point at
  // a time, from 8 down to no less than 6, and the style sheet applies the size that was found.
  for (font.setPointSizeF(points); points > 6 && QFontMetrics(font).horizontalAdvance(button->text()) > 98 - 6;)
    font.setPointSizeF(points -= 0.5);
  button->setStyleSheet(QStringLiteral("color: %1; font-size: %2pt; padding: 0px").arg(colour.name()).arg(points));
  return button;
}

void TCoverPanel::BuildActions() {
  // The default chooser; SetImageFileChooser replaces it.
  FChooseImageFile = [](QWidget* parent, const QString& folder) {
    return QFileDialog::getOpenFileName(parent, QString(), folder, QStringLiteral("ImageFiles (*.bmp *.gif *.jpg *.png)"));
  };
  FPopUp = new QMenu(this);
  FPopUp->setObjectName(QStringLiteral("ImagePopUp"));
  FCopyAction = FPopUp->addAction(QStringLiteral("Copy Image"), this, &TCoverPanel::CopyImage);
  FPopUp->addSeparator();
  FPasteAction = FPopUp->addAction(QStringLiteral("Paste Image"), this, &TCoverPanel::PasteImage);
  // The menu's actions are enabled afresh each time it opens, from the clipboard and the cover as
  // they are then.
  connect(FPopUp, &QMenu::aboutToShow, this, &TCoverPanel::PopUpShown);
  FDisplay->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FDisplay, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FPopUp->popup(FDisplay->mapToGlobal(at)); });
  FDisplay->setAcceptDrops(true);
  // Drags and drops on the display are handled in eventFilter.
  FDisplay->installEventFilter(this);
  connect(FAdd, &QPushButton::clicked, this, &TCoverPanel::AddImageClick);
  connect(FPaste, &QPushButton::clicked, this, &TCoverPanel::PasteImage);
  connect(FRemove, &QPushButton::clicked, this, &TCoverPanel::RemoveImageClick);
}

void TCoverPanel::SetEditable(bool on) {
  for (QPushButton* button : {FAdd, FPaste, FRemove}) button->setEnabled(on);
}

void TCoverPanel::Reset() {
  // Unlike Clear, this re-enables the buttons and leaves the title as it is.
  SetEditable(true);
  FPicture.Clear();
  FDisplay->clear();
  FCaption.clear();
  FChanged = false;
  FEachFilesOwn = false;
}

void TCoverPanel::Clear() {
  FPicture.Clear();
  FCaption.clear();
  ShowPicture();
  // Puts the title back to the bare "Cover".
  ShowCaption(QString(), 0);
  FChanged = false;
  FEachFilesOwn = false;
}

void TCoverPanel::ShowDifferent() {
  Clear();
  // Clear resets FEachFilesOwn, so the flag must be set after it.
  setTitle(QStringLiteral("Cover (Different covers)"));
  FEachFilesOwn = true;
}

void TCoverPanel::ShowCaption(const QString& text, qint64 size) {
  if (text.isEmpty())
    setTitle(QStringLiteral("Cover"));
  else if (size > 0)
    setTitle(QStringLiteral("Cover (") + text + QStringLiteral(" ¤ ") + QLocale().toString(size) + QStringLiteral(" bytes)"));
  else
    setTitle(QStringLiteral("Cover (") + text + QStringLiteral(")"));
}

// At its own size when it fits, else scaled down with its proportions kept, by the Lanczos filter.
// A large cover is first averaged down to twice the display's size, which the eye cannot tell
// apart and which spares the filter most of its work.
void TCoverPanel::ShowPicture() {
  if (FPicture.IsEmpty()) {
    FDisplay->clear();
    return;
  }
  const QImage& image = FPicture.Image;
  QImage shown = image;
  if (image.width() > kDisplaySide || image.height() > kDisplaySide) {
    // Example: 1000x500 fits as 200x100, so twice is 400x200. Since 1000 > 800, the image is first
    // smoothed to 400x200 and then filtered to 200x100. The 1x1 floor keeps a very thin picture
    // (1x1000) from getting a side of zero.
    const QSize fitted = image.size().scaled(kDisplaySide, kDisplaySide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QSize twice = fitted * 2;
    const QImage start = image.width() > twice.width() * 2 ? image.scaled(twice, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : image;
    shown = LanczosResample(start, fitted);
  }
  FDisplay->setPixmap(QPixmap::fromImage(shown));
}

void TCoverPanel::Load(const TTagItem& item) {
  if (item.ImageFn.isEmpty() || !FPicture.LoadFromFile(item.ImageFn)) {
    Clear();
  } else {
    ShowPicture();
    FCaption = SizeCaption(item.ImageType, FPicture.Image);
    if (!item.ImageKind.isEmpty()) FCaption = item.ImageKind + QStringLiteral(", ") + FCaption;  // no front cover
    ShowCaption(FCaption, item.ImageSize.toLongLong());
  }
  // The file the item names is removed whether or not it loaded, so no temporary cover is left
  // behind.
  if (!item.ImageFn.isEmpty()) QFile::remove(item.ImageFn);
  FChanged = false;
  FEachFilesOwn = false;
}

std::optional<QString> TCoverPanel::PrepareForSaving(TTagItem& item, TSaveOptions& save, const TProgramOptions& options) {
  // A cover shown as different takes priority over an empty one, so an unchanged ShowDifferent
  // panel keeps each file's own cover.
  const TCoverHeld held = FEachFilesOwn        ? TCoverHeld::EachFilesOwn
                          : FPicture.IsEmpty() ? TCoverHeld::None
                                               : TCoverHeld::Picture;
  const TCoverSave decision = DecideCoverSave(held, FChanged, FPicture.Image.width(), options);
  save.Write.KeepImage = decision == TCoverSave::KeepStored;
  // With KeepStored or Remove, no file is written and ImageFn is left as it is.
  if (decision == TCoverSave::KeepStored || decision == TCoverSave::Remove) return std::nullopt;
  const QString temporary =
      save.TmpDir + SafeFileNamePart(item.TrackTitle) + QStringLiteral(" ¤ Image.") + ImageExtFromPicture(FPicture);
  if (!FPicture.SaveToFile(temporary)) return QStringLiteral("Cannot write the cover to \"%1\"").arg(temporary);
  item.ImageFn = temporary;
  if (decision != TCoverSave::WriteResized) return std::nullopt;
  // A resize that fails keeps the cover at its own size rather than dropping it.
  const QString resized = ResizeImageFile(temporary, options.CoverWidth, 0);
  if (resized.isEmpty()) return std::nullopt;
  QString ignored;
  // The unresized temporary file is deleted, and a failure to delete it is ignored.
  ShellDeleteFile(temporary, kSilentFileOperation, ignored);
  item.ImageFn = resized;
  return std::nullopt;
}

// --- changing the cover: add, paste, drop, copy, remove ---

void TCoverPanel::TakeNewCover(qint64 size) {
  ShowPicture();
  // Marks the cover as changed and ends the "different covers" mode, so that a save writes this
  // cover.
  FCaption = SizeCaption(ImageTypeFromPicture(FPicture), FPicture.Image);
  ShowCaption(FCaption, size);
  FChanged = true;
  FEachFilesOwn = false;
}

// Loads a picture file as the new cover; the held cover stays when the file is no picture.
bool TCoverPanel::TakeCoverFile(const QString& file) {
  // The file is loaded into a local picture, so a failed load leaves FPicture untouched.
  TPicture picture;
  if (!picture.LoadFromFile(file)) {
    Tell(QStringLiteral("Cannot accept imagefile!"));
    return false;
  }
  FPicture = picture;
  TakeNewCover(GraphicStreamSize(FPicture));
  return true;
}

void TCoverPanel::AddImageClick() {
  const QString folder =
      RunMode == AlbumMode ? QFileInfo(CallBackInformation.AudioFilename).absolutePath() : CATinformation.ImageFolder;
  const QString file = FChooseImageFile(window(), folder);
  if (!file.isEmpty()) TakeCoverFile(file);
}

// An encoded picture on the clipboard (Tagwright's own copy, or a program's that offers one)
// keeps its bytes and type; only a bare bitmap is held as one.
void TCoverPanel::PasteImage() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!HoldsPicture(data)) {
    Tell(QStringLiteral("No image found in ClipBoard!"));
    return;
  }
  for (const QString& mime : kEncodedPictures) {
    TPicture picture;
    // A type whose bytes fail to load falls through to the next type, and after the last to the
    // bitmap.
    if (!data->formats().contains(mime) || !picture.LoadFromData(data->data(mime))) continue;
    FPicture = picture;
    TakeNewCover(GraphicStreamSize(FPicture));
    return;
  }
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull()) {
    Tell(QStringLiteral("Invalid image in ClipBoard!"));
    return;
  }
  FPicture.AssignBitmap(image);
  // The size comes from the picture's bitmap stream, since no encoded bytes came with it.
  TakeNewCover(BitmapStreamSize(FPicture));
}

void TCoverPanel::RemoveImageClick() {
  Clear();
  // Clear resets FChanged, so the removal is marked after it; FEachFilesOwn stays false, so the
  // save removes the cover.
  FChanged = true;
}

void TCoverPanel::CopyImage() {
  if (FPicture.IsEmpty()) return;
  auto* data = new QMimeData;
  data->setImageData(FPicture.Image);  // for programs that take a bitmap
  // Both forms are offered, so a paste back into this panel finds the encoded bytes first. Qt's
  // clipboard takes ownership of the data.
  data->setData(FPicture.MimeType(), FPicture.Bytes());
  QGuiApplication::clipboard()->setMimeData(data);
}

void TCoverPanel::PopUpShown() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  FPasteAction->setEnabled(HoldsPicture(data));
  FCopyAction->setEnabled(!FPicture.IsEmpty());
}

void TCoverPanel::DropFiles(const QStringList& files) {
  if (files.isEmpty()) return;
  if (files.size() > 1) {
    Tell(QStringLiteral("Only one file can be dropped!"));
    return;
  }
  // The file is checked by its extension here (99 refuses it) and by its content in TakeCoverFile.
  if (ImageTypeFromExt(files.first()) == 99) {
    Tell(QStringLiteral("Not a valid image file!"));
    return;
  }
  TakeCoverFile(files.first());
}

// The display takes dropped files as copies: whatever the source offers, it never moves or
// deletes the file.
bool TCoverPanel::eventFilter(QObject* watched, QEvent* event) {
  // Only the display's events are handled here; everything else goes to the base class.
  if (watched != FDisplay) return QGroupBox::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      // A drag with no URLs, or one whose source does not offer a copy, is not claimed.
      if (!drag->mimeData()->hasUrls() || !(drag->possibleActions() & Qt::CopyAction)) return false;
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      QStringList files;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
      DropFiles(files);
      return true;
    }
    default: return false;
  }
}
