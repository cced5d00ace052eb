// Pictures of the editor, the options window and a message dialog for docs/screenshots, made
// on the display at hand (scripts/screenshots runs it under Xvfb). Not a test: it only draws.
// With "--catalogue TRACK ALBUM" it draws the editor in track mode and the album's gallery from
// the catalogue program running on the session bus instead.
#include "FolderListModel.h"
#include "FrmBatchTool.h"
#include "FrmMain.h"
#include "FrmMultiTags.h"
#include "FrmProgramOptions.h"
#include "FrmShowTagImages.h"
#include "FrmShowTags.h"
#include "MessageDialog.h"
#include "TagService.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QTreeView>
#include <QSignalSpy>
#include <QTest>

namespace {
// Any failure calls qFatal and stops the whole run, so a picture can never be missing without
// notice.
void Save(QWidget* window, const QString& file) {
  if (!QTest::qWaitForWindowExposed(window)) qFatal("the window was never shown");
  QTest::qWait(300);  // the pictures and the tree load after the first paint
  if (!window->grab().save(file)) qFatal("cannot write %s", qPrintable(file));
}

// The catalogue program's settings, as it wrote them for the demo, in this run's settings.
void TakeCatalogueSettings(const TTestRun& run, const QString& from) {
  // The settings land in the folder that TTestRun points QSettings at. They are copied before
  // Start, so the TDM made there reads them.
  QDir().mkpath(run.Path(QStringLiteral("settings/Fnp")));
  if (!QFile::copy(from, run.Path(QStringLiteral("settings/Fnp/DADuzud.conf")))) qFatal("no catalogue settings in %s", qPrintable(from));
}

// The browser's details view with its tag columns on a small album of mixed formats.
void DrawTagColumns(TTestRun& run, const QString& folder) {
  // Five fixtures in five formats are copied under album names, and their tags are rewritten so
  // that the folder looks like one album.
  const struct {
    const char *fixture, *name, *title, *track;
  } tracks[] = {{"cover.flac", "01 So What.flac", "So What", "1/5"},
                {"tagged-v24.mp3", "02 Freddie Freeloader.mp3", "Freddie Freeloader", "2/5"},
                {"stereo.ogg", "03 Blue in Green.ogg", "Blue in Green", "3/5"},
                {"tagged.wv", "04 All Blues.wv", "All Blues", "4/5"},
                {"tagged.wma", "05 Flamenco Sketches.wma", "Flamenco Sketches", "5/5"}};
  for (const auto& t : tracks) {
    TTagItem item;
    item.Filename = run.Copy(QLatin1String(t.fixture), QStringLiteral("Browser/Kind of Blue/") + QLatin1String(t.name));
    // The tag is read first so that the fields which are not set below, and the picture kept
    // through KeepImage, survive the save.
    ReadAudioTag(item, false);
    item.TrackTitle = QLatin1String(t.title);
    item.TrackArtist = QStringLiteral("Miles Davis");
    item.AlbumTitle = QStringLiteral("Kind of Blue");
    item.Released = QStringLiteral("1959");
    item.Genre = QStringLiteral("Jazz");
    item.TrackNo = QLatin1String(t.track);
    item.KeepImage = true;
    SaveAudioTag(item);
  }
  TFrmMain main(DM->Options(), DM->Global());
  main.SetRunStartFolder(run.Path(QStringLiteral("Browser")));
  main.resize(1360, 420);
  main.show();
  // Every tag column is shown except column 5.
  for (int column = 0; column < kTagColumnCount; ++column) main.ShowTagColumn(column, column != 5);
  // The spy exists before ShowFolder starts the fill, so a TagsRead that arrives quickly is not
  // missed.
  QSignalSpy read(main.ListModel(), &TFolderListModel::TagsRead);
  main.ShowFolder(run.Path(QStringLiteral("Browser/Kind of Blue")));
  if (!read.wait(20000)) qFatal("the tag columns were never filled");
  // These widths cover the first four columns of the details view; the splitter sizes add up to
  // 1360, the window's width.
  const int widths[] = {210, 55, 75, 125};
  for (int column = 0; column < 4; ++column) main.ShellDetails()->setColumnWidth(column, widths[column]);
  main.Splitter()->setSizes({150, 1210});
  Save(&main, folder + QStringLiteral("/browser-tags.png"));
}

// The album the browser's picture shows, open in the multi-file editor with its genre edited.
void DrawMultiEditor(TTestRun& run, const QString& folder) {
  // This is the album that DrawTagColumns wrote, so that function has to run first, as main does.
  const QDir album(run.Path(QStringLiteral("Browser/Kind of Blue")));
  QStringList files;
  // QDir::Name sorts the entries by name, which puts the files in track order from 01 to 05.
  for (const QString& name : album.entryList(QDir::Files, QDir::Name)) files << album.filePath(name);
  // The editor lives on the heap and is deleted right after its picture, before the batch tool
  // opens.
  auto* editor = new TFrmMultiTags(DM->Options(), DM->Global(), files);
  editor->show();
  editor->TagGrid()->SetValue(5, QStringLiteral("Modal Jazz"));
  Save(editor, folder + QStringLiteral("/multi-editor.png"));
  delete editor;
  TFrmBatchTool names(TBatchTool::NamesFromTags, DM->Options(), files);
  names.show();
  names.Pattern()->setText(QStringLiteral("%track% %artist% - %title%"));
  Save(&names, folder + QStringLiteral("/tool-preview.png"));
}

int DrawCatalogueModes(const QString& folder, int track, int album) {
  // The catalogue's settings path is taken before TTestRun exists, because TTestRun's constructor
  // points XDG_CONFIG_HOME at its own folder.
  const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")) +
                           QStringLiteral("/Fnp/DADuzud.conf");
  // Passing false leaves Start until after the settings are in place.
  TTestRun run(false);
  TakeCatalogueSettings(run, settings);
  run.Start();
  // The screen size is fixed, so the windows are laid out as on a 1920x1080 display whatever the
  // real display is.
  APPinformation.ScreenWidth = 1920;
  APPinformation.ScreenHeight = 1080;
  RunMode = TrackMode;
  TrackID = track;
  TFrmMain main(DM->Options(), DM->Global());
  QPointer<TFrmShowTags> editor;
  // The opener keeps the editor in a QPointer; qWaitFor polls for up to 10 s until it is set.
  main.SetEditorOpener([&] {
    editor = new TFrmShowTags(DM->Options(), DM->Global(), &main);
    editor->show();
  });
  main.show();
  if (!QTest::qWaitFor([&] { return !editor.isNull(); }, 10000)) qFatal("track %d did not open: %s", track, qPrintable(EarlyExitText1));
  Save(editor, folder + QStringLiteral("/editor-track.png"));
  editor->close();

  RunMode = AlbumMode;
  AlbumID = album;
  DM->OpenDatabase(CATinformation.DBname);  // the main window closed it as it closed
  auto* gallery = new TFrmShowTagImages(DM->Options(), DM->Global());
  QSignalSpy read(gallery, &TFrmShowTagImages::CoversRead);
  gallery->show();
  // The wait happens only while CoversPending reports that covers are still being read.
  if (gallery->CoversPending() && !read.wait(30000)) qFatal("the covers were never read");
  Save(gallery, folder + QStringLiteral("/gallery.png"));
  gallery->close();  // it deletes itself; the main window goes with this function
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The arguments are the output folder (docs/screenshots by default), then optionally
  // "--catalogue", a track ID and an album ID. atoi turns text that is not a number into 0.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
  QDir().mkpath(folder);
  if (argc > 4 && QByteArray(argv[2]) == "--catalogue") return DrawCatalogueModes(folder, atoi(argv[3]), atoi(argv[4]));
  TTestRun run;
  // The default run writes a single FLAC with a full tag and a two-line comment, then opens the
  // editor on it.
  const QString file = run.Copy(QStringLiteral("cover.flac"), QStringLiteral("Kind of Blue/03 Blue in Green.flac"));
  TTagItem item;
  item.Filename = file;
  ReadAudioTag(item, false);
  item.TrackTitle = QStringLiteral("Blue in Green");
  item.TrackArtist = QStringLiteral("Miles Davis");
  item.AlbumTitle = QStringLiteral("Kind of Blue");
  item.Genre = QStringLiteral("Jazz");
  item.Released = QStringLiteral("1959-08-17");
  item.TrackNo = QStringLiteral("3/5");
  item.Comment = QStringLiteral("Recorded at Columbia's 30th Street Studio.\r\nModal jazz.");
  item.KeepImage = true;
  SaveAudioTag(item);

  TFrmShowTags* editor = OpenEditor({file}, 0);
  Save(editor, folder + QStringLiteral("/editor.png"));
  // The options window is parented to the editor and is closed again once its picture is saved.
  auto* options = new TFrmProgramOptions(DM->Options(), DM->Global(), editor);
  options->show();
  Save(options, folder + QStringLiteral("/options.png"));
  options->close();

  {
  // The dialog sits on the stack inside this block, so it is gone before DeleteAllWindows deletes
  // every top-level window; otherwise it would be deleted twice.
  TDialogRequest request;
  request.Caption = APPinformation.Name;
  request.Body = QStringLiteral("<P align=\"center\"><IMG src=\"Information\" width=\"32\" height=\"32\"><BR>"
                                "<B>The tag has been updated!</B><BR>Every other tag item of the file stays as it was.</P>");
  request.Buttons = {QStringLiteral("Continue")};
  request.MaxWidth = 683;
  request.MaxHeight = 384;
  TMessageDialog dialog(request);
  dialog.show();
  Save(&dialog, folder + QStringLiteral("/message.png"));
  }
  DeleteAllWindows();
  // The order matters: DrawMultiEditor opens the album that DrawTagColumns creates.
  DrawTagColumns(run, folder);
  DrawMultiEditor(run, folder);
  return 0;
}
