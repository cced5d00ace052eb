// The cover panel of the tag editor: showing the held cover and preparing it for a save.
#include "FrmShowTags.h"

#include "DataModule.h"
#include "ShellOperations.h"
#include "TagItem.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {
constexpr int kDisplaySide = 200;
constexpr int kMaxTitleInFileName = 120;

// The track title as part of a file name: characters no file system takes become "_".
QString SafeFileNamePart(const QString& title) {
  QString safe;
  for (QChar c : title.left(kMaxTitleInFileName))
    safe += (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) ? QChar(u'_') : c;
  if (safe == QLatin1String(".") || safe == QLatin1String("..")) safe = QStringLiteral("_");
  return safe;
}
}  // namespace

void TFrmShowTags::ResetCover() {
  for (QPushButton* button : {btnAddImage, btnPasteImage, btnRemoveImage, btnUpdate}) button->setEnabled(true);
  FCoverPicture.Clear();
  DisImage->clear();
  FCoverCaption.clear();
}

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
  if (FCoverPicture.IsEmpty()) {
    DisImage->clear();
    return;
  }
  const QImage& image = FCoverPicture.Image;
  QImage shown = image;
  if (image.width() > kDisplaySide || image.height() > kDisplaySide) {
    const QSize fitted = image.size().scaled(kDisplaySide, kDisplaySide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    shown = LanczosResample(image, fitted);
  }
  DisImage->setPixmap(QPixmap::fromImage(shown));
}

void TFrmShowTags::LoadCover(const TTagItem& item) {
  if (item.ImageFn.isEmpty() || !FCoverPicture.LoadFromFile(item.ImageFn)) {
    FCoverPicture.Clear();
    FCoverCaption.clear();
    ShowCover();
    ShowCoverCaption(QString(), 0);
  } else {
    ShowCover();
    FCoverCaption = item.ImageType + QStringLiteral(": %1x%2").arg(FCoverPicture.Image.width()).arg(FCoverPicture.Image.height());
    ShowCoverCaption(FCoverCaption, item.ImageSize.toLongLong());
  }
  if (!item.ImageFn.isEmpty()) QFile::remove(item.ImageFn);
}

// Sets the item's ImageFn (or KeepImage) from the held cover. False when the cover cannot be
// written, with the reason in the window's error texts.
bool TFrmShowTags::PrepareCoverForSaving(TTagItem& item) {
  const bool held = !FCoverPicture.IsEmpty();
  const bool resize = held && ProgramOptions.ResizeCover && FCoverPicture.Image.width() != ProgramOptions.CoverWidth;
  // Untouched pictures that need no resizing stay in the file as they are, back covers and
  // pictures this window cannot show included; only a tag removed first is rebuilt from the
  // held cover.
  if (!FStoredTag.ImageChanged && !resize && !ProgramOptions.RemoveTagBefore) {
    item.KeepImage = true;
    return true;
  }
  if (!held) return true;
  const QString temporary =
      APPinformation.TempDir + SafeFileNamePart(item.TrackTitle) + QStringLiteral(" ¤ Image.") + ImageExtFromPicture(FCoverPicture);
  if (!FCoverPicture.SaveToFile(temporary)) {
    FErrorMsg1 = QStringLiteral("Error saving the tags");
    FErrorMsg2 = QStringLiteral("Cannot write the cover to \"%1\"").arg(temporary);
    return false;
  }
  item.ImageFn = temporary;
  if (!resize) return true;
  // A resize that fails keeps the cover at its own size rather than dropping it.
  const QString resized = ResizeImageFile(temporary, ProgramOptions.CoverWidth, 0);
  if (resized.isEmpty()) return true;
  QString ignored;
  ShellDeleteFile(temporary, kSilentFileOperation, ignored);
  item.ImageFn = resized;
  return true;
}
