// Pictures of the editor, the options window and a message dialog for docs/screenshots, made
// on the display at hand (scripts/screenshots runs it under Xvfb). Not a test: it only draws.
#include "FrmProgramOptions.h"
#include "FrmShowTags.h"
#include "MessageDialog.h"
#include "TagService.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace {
void Save(QWidget* window, const QString& file) {
  if (!QTest::qWaitForWindowExposed(window)) qFatal("the window was never shown");
  QTest::qWait(300);  // the pictures and the tree load after the first paint
  if (!window->grab().save(file)) qFatal("cannot write %s", qPrintable(file));
}
}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
  QDir().mkpath(folder);
  TTestRun run;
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
  auto* options = new TFrmProgramOptions(DM->Options(), DM->Global(), editor);
  options->show();
  Save(options, folder + QStringLiteral("/options.png"));
  options->close();

  {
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
  return 0;
}
