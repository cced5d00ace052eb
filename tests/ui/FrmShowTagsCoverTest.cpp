// Changing the cover in the tag editor: add, paste, copy, remove and drops, each saved into the
// audio file and read back through the engine.
#include "FrmShowTags.h"
#include "ImageRoutines.h"
#include "TagService.h"
#include "UiTestSupport.h"

#include <QClipboard>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QBuffer>
#include <QtTest>

namespace {
// The cover a file holds now, as the engine extracts it: type and pixel size.
std::pair<QString, QSize> CoverOf(const QString& file, const QString& folder) {
  // Only Filename and TmpDir are filled in before the read; the extracted picture's path then
  // comes back in ImageFn, and CoverOf opens that file itself.
  TTagItem item;
  item.Filename = file;
  item.TmpDir = folder;
  // A failed read and a file without a cover give the same result: an empty type and an invalid
  // QSize. SaveAndCheck compares against exactly that pair after a removal.
  if (!ReadAudioTag(item, true) || item.ImageFn.isEmpty()) return {};
  // The pixel size is read from the extracted file, so the check covers what was stored in the
  // audio file rather than what the editor displayed.
  return {item.ImageType, QImageReader(item.ImageFn).size()};
}

// Every test picture is one flat colour, so two pictures can be told apart only by their size and
// encoding.
QImage Picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(40, 90, 160));
  return image;
}
}  // namespace

class FrmShowTagsCoverTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTestRun> run;
  // Path of the audio file that SaveAndCheck reads back. It is set in init, and
  // removeEmptiesTheCoverAndTheSaveDropsIt points it at another copy.
  QString flac;

  TFrmShowTags* Open(const QString& file) { return OpenEditor({file}, 0); }

  // The format argument, not the file name's extension, sets the encoding; drops uses this to put
  // PNG bytes under a .tif name. The result of save is not checked.
  QString PictureFile(const QString& name, const QImage& image, const char* format) {
    const QString path = run->Path(name);
    image.save(path, format);
    return path;
  }

  // The editor must have a pending change and must be open on flac, because the read-back goes to
  // flac and not to the editor's file. An empty type with QSize() checks that no cover is left.
  void SaveAndCheck(TFrmShowTags* editor, const QString& type, QSize size) {
    QVERIFY(editor->TagChanged());
    editor->Button(QStringLiteral("btnUpdate"))->click();
    QVERIFY2(run->Presenter.Saw(QStringLiteral("The tag has been updated!")), qPrintable(run->Presenter.Last()));
    // The extraction goes into the "out" folder made in init, so it never overwrites the test's
    // own picture files.
    QCOMPARE(CoverOf(flac, run->Path(QStringLiteral("out"))), std::make_pair(type, size));
  }

  // A drop of files on the cover display, as the system delivers it.
  bool Drop(TFrmShowTags* editor, const QStringList& files, Qt::DropAction proposed) {
    // The mime data lives on the stack; both events only hold a pointer to it, so it outlives them
    // within this call.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    QWidget* target = editor->CoverPanel()->Display();
    // Copy and move are both offered, as a file manager would. A drop is sent only if the display
    // accepts the drag enter.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Success needs the drop to be accepted and to end as a copy. With a proposed MoveAction, true
    // therefore means the display switched the action to CopyAction.
    drop.setDropAction(proposed);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
  }

private Q_SLOTS:
  // Each test gets a fresh run and its own copy of stereo.flac. ResizeCover is turned off so that
  // stored covers keep the pixel sizes of the pictures made here.
  void init() {
    run = std::make_unique<TTestRun>();
    QDir().mkpath(run->Path(QStringLiteral("out")));
    flac = run->Copy(QStringLiteral("stereo.flac"), QStringLiteral("a.flac"));
    DM->Options().ResizeCover = false;
    DM->Options().RemoveTagBefore = false;
  }
  // Windows are deleted before the run is reset. The clipboard is cleared so that a picture left
  // over from one test cannot enable Paste in the next.
  void cleanup() {
    DeleteAllWindows();
    QGuiApplication::clipboard()->clear();
    run.reset();
  }

  // The file chooser is replaced by a lambda that records the folder it is asked for and returns
  // the PNG. The title's byte count is formatted with the current locale, just as the panel is
  // expected to format it.
  void addShowsTheEncodedSizeAndIsSaved() {
    const QString png = PictureFile(QStringLiteral("new cover.png"), Picture(300, 240), "png");
    QPointer<TFrmShowTags> editor = Open(flac);
    QString askedIn;
    editor->CoverPanel()->SetImageFileChooser([&](QWidget*, const QString& folder) {
      askedIn = folder;
      return png;
    });
    // The folder is set after the chooser is installed but before the click, which checks that the
    // panel reads it at click time.
    CATinformation.ImageFolder = run->Path(QStringLiteral("images"));
    editor->Button(QStringLiteral("btnAddImage"))->click();
    QCOMPARE(askedIn, CATinformation.ImageFolder);
    QCOMPARE(editor->CoverPanel()->Caption(), QStringLiteral("PNG: 300x240"));
    QCOMPARE(editor->CoverPanel()->title(),
             QStringLiteral("Cover (PNG: 300x240 ¤ %1 bytes)").arg(QLocale().toString(QFileInfo(png).size())));
    SaveAndCheck(editor, QStringLiteral("PNG"), QSize(300, 240));
    // Saving takes a copy of the picture; the chosen file itself stays on disk.
    QVERIFY(QFile::exists(png));
  }

  // An empty answer stands for a cancelled chooser and must show no message at all. A file whose
  // bytes are not a picture gives a message and leaves no change.
  void addThatIsCancelledOrNoPictureChangesNothing() {
    const QString notPicture = run->Path(QStringLiteral("fake.jpg"));
    QFile file(notPicture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    QPointer<TFrmShowTags> editor = Open(flac);
    QString answer;
    editor->CoverPanel()->SetImageFileChooser([&](QWidget*, const QString&) { return answer; });
    editor->Button(QStringLiteral("btnAddImage"))->click();
    QVERIFY(run->Presenter.Bodies.isEmpty());
    answer = notPicture;
    editor->Button(QStringLiteral("btnAddImage"))->click();
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("Cannot accept imagefile!")));
    QVERIFY(!editor->TagChanged());
    QCOMPARE(editor->CoverPanel()->title(), QStringLiteral("Cover"));
  }

  // Pasting from an empty clipboard is reported and changes nothing. A raw clipboard image is held
  // as a bitmap, so its caption reads BMP.
  void pasteTakesTheClipboardBitmap() {
    QPointer<TFrmShowTags> editor = Open(flac);
    QGuiApplication::clipboard()->clear();
    editor->Button(QStringLiteral("btnPasteImage"))->click();
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("No image found in ClipBoard!")));
    QVERIFY(!editor->TagChanged());

    const QImage image = Picture(64, 48);
    QGuiApplication::clipboard()->setImage(image);
    editor->Button(QStringLiteral("btnPasteImage"))->click();
    QCOMPARE(editor->CoverPanel()->Caption(), QStringLiteral("BMP: 64x48"));
    // The expected byte count comes from building the same bitmap picture and measuring it, not
    // from a hard-coded number.
    TPicture held;
    held.AssignBitmap(image);
    QCOMPARE(editor->CoverPanel()->title(),
             QStringLiteral("Cover (BMP: 64x48 ¤ %1 bytes)").arg(QLocale().toString(BitmapStreamSize(held))));
    SaveAndCheck(editor, QStringLiteral("BMP"), QSize(64, 48));
  }

  // The menu is never shown, so aboutToShow is emitted by hand to make the panel update which
  // actions are enabled. Copy needs a cover and Paste needs a clipboard image.
  void thePopupPastesAndCopiesLikeTheButtons() {
    QPointer<TFrmShowTags> editor = Open(flac);
    QMenu* popup = editor->CoverPanel()->PopUp();
    const QList<QAction*> actions = popup->actions();
    QAction* copy = actions.first();
    QAction* paste = actions.last();
    QCOMPARE(copy->text(), QStringLiteral("Copy Image"));
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(paste->text(), QStringLiteral("Paste Image"));
    QGuiApplication::clipboard()->clear();
    Q_EMIT popup->aboutToShow();
    QVERIFY(!copy->isEnabled());
    QVERIFY(!paste->isEnabled());

    QGuiApplication::clipboard()->setImage(Picture(20, 10));
    Q_EMIT popup->aboutToShow();
    QVERIFY(paste->isEnabled());
    paste->trigger();
    QVERIFY(editor->TagChanged());
    Q_EMIT popup->aboutToShow();
    QVERIFY(copy->isEnabled());
    // The clipboard is cleared first, so the 20x10 image found afterwards can only have come from
    // Copy.
    QGuiApplication::clipboard()->clear();
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(20, 10));
  }

  // A cover copied from one file and pasted into another, or an encoded picture another program
  // offers, keeps its own bytes and type instead of becoming a bitmap.
  void aPastedCoverKeepsItsOwnBytes() {
    // The cover bytes are captured before Copy. The editor is then deleted, so the paste further
    // down must work from what the clipboard kept after the editor is gone.
    const QString source = run->Copy(QStringLiteral("cover.flac"), QStringLiteral("source.flac"));
    QPointer<TFrmShowTags> editor = Open(source);
    const QString caption = editor->CoverPanel()->Caption();
    QVERIFY(caption.startsWith(QStringLiteral("JPG")));
    const QByteArray bytes = editor->CoverPanel()->Picture().Bytes();
    editor->CoverPanel()->PopUp()->actions().first()->trigger();  // Copy Image
    delete editor;

    editor = Open(flac);
    editor->Button(QStringLiteral("btnPasteImage"))->click();
    QCOMPARE(editor->CoverPanel()->Caption(), caption);
    QCOMPARE(editor->CoverPanel()->Picture().Bytes(), bytes);
    // The title shows the size of the original encoded bytes, which would differ if the cover had
    // been turned into a bitmap.
    QVERIFY(editor->CoverPanel()->title().contains(QLocale().toString(bytes.size())));
    delete editor;

    // Only an image/png entry is offered. The clipboard takes ownership of the QMimeData, so it is
    // not deleted here.
    auto* offered = new QMimeData;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Picture(30, 20).save(&buffer, "PNG");
    offered->setData(QStringLiteral("image/png"), png);
    QGuiApplication::clipboard()->setMimeData(offered);
    editor = Open(flac);
    editor->Button(QStringLiteral("btnPasteImage"))->click();
    QCOMPARE(editor->CoverPanel()->Picture().Bytes(), png);
    SaveAndCheck(editor, QStringLiteral("PNG"), QSize(30, 20));
  }

  void removeEmptiesTheCoverAndTheSaveDropsIt() {
    // flac is pointed at a copy that has a cover, so SaveAndCheck checks this file; the next line
    // confirms that the cover is really there before removing it.
    flac = run->Copy(QStringLiteral("cover.flac"), QStringLiteral("b.flac"));
    QVERIFY(!CoverOf(flac, run->Path(QStringLiteral("out"))).first.isEmpty());
    QPointer<TFrmShowTags> editor = Open(flac);
    editor->Button(QStringLiteral("btnRemoveImage"))->click();
    QCOMPARE(editor->CoverPanel()->title(), QStringLiteral("Cover"));
    QVERIFY(editor->CoverPanel()->Picture().IsEmpty());
    SaveAndCheck(editor, QString(), QSize());
  }

  void drops() {
    const QString png = PictureFile(QStringLiteral("dropped.png"), Picture(30, 30), "png");
    // Holds PNG bytes under a .tif name; the drop below expects it to be refused as not a valid
    // image file.
    const QString tif = PictureFile(QStringLiteral("dropped.tif"), Picture(30, 30), "png");
    const QString capitals = PictureFile(QStringLiteral("DROPPED.JPEG"), Picture(50, 40), "jpeg");
    QPointer<TFrmShowTags> editor = Open(flac);

    // A refused drop of two files still counts as accepted by Drop; only the message tells that it
    // was refused. Neither refused drop marks the tag as changed.
    QVERIFY(Drop(editor, {png, capitals}, Qt::CopyAction));
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("Only one file can be dropped!")));
    QVERIFY(Drop(editor, {tif}, Qt::CopyAction));
    QVERIFY(run->Presenter.Last().contains(QStringLiteral("Not a valid image file!")));
    QVERIFY(!editor->TagChanged());

    QVERIFY(Drop(editor, {png}, Qt::CopyAction));
    QCOMPARE(editor->CoverPanel()->Caption(), QStringLiteral("PNG: 30x30"));
    // Offered as a move, the drop is still taken as a copy: the source file stays.
    QVERIFY(Drop(editor, {capitals}, Qt::MoveAction));
    QVERIFY(QFile::exists(capitals));
    QCOMPARE(editor->CoverPanel()->Caption(), QStringLiteral("JPG: 50x40"));
    SaveAndCheck(editor, QStringLiteral("JPG"), QSize(50, 40));
  }

  // For a WAV file all three cover buttons are disabled, while Update stays enabled for the other
  // tag fields.
  void wavFilesHaveNoCoverButtons() {
    QPointer<TFrmShowTags> editor = Open(run->Copy(QStringLiteral("tagged.wav"), QStringLiteral("w.wav")));
    for (const char* name : {"btnAddImage", "btnPasteImage", "btnRemoveImage"})
      QVERIFY2(!editor->Button(QLatin1String(name))->isEnabled(), name);
    QVERIFY(editor->Button(QStringLiteral("btnUpdate"))->isEnabled());
  }
};

QTEST_MAIN(FrmShowTagsCoverTest)
#include "FrmShowTagsCoverTest.moc"
