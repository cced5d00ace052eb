// Tagwright: the command line into the run mode, the data module around the main window, the
// event loop.
#include "AudioFormatID.h"
#include "DataModule.h"
#include "FrmMain.h"
#include "MessageDialog.h"
#include "NativeFile.h"
#include "PathUtilities.h"
#include "RunMode.h"
#include "TerminationSignal.h"
#include "UpdateUi.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// A session's end or Ctrl+C closes the windows as their close boxes would, so that settings,
// the log and the temporary folders are looked after.
void CloseOnTerminate(QWidget* window) {
  OnTerminationSignal(window, [window] {
    // Dialogs first: a modal one would otherwise keep the program running.
    QApplication::closeAllWindows();
    window->close();
    // The quit that follows the last window is only posted, and an event loop that starts
    // before it arrives (the scheduled update check's) would drop it.
    QCoreApplication::quit();
  });
}
}  // namespace

// The audio files among the arguments, as absolute paths.
static QStringList AudioFilesOf(int argc, char* argv[]) {
  QStringList files;
  for (int i = 1; i < argc; ++i) {
    const QString argument = DecodeFileName(QByteArray(argv[i]));
    if (StatFile(argument).IsRegular && AudioFormatFromExt(argument) != UNKNOWN)
      files << QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
  }
  return files;
}

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tagwright"));
  const QString argument = argc > 1 ? DecodeFileName(QByteArray(argv[1])) : QString();  // a folder keeps its bytes
  const TCommandLine commandLine = ParseCommandLine(argument);
  RunMode = commandLine.RunMode;
  TrackID = commandLine.TrackID;
  AlbumID = commandLine.AlbumID;

  TWidgetPresenter presenter;
  DM = new TDM(QCoreApplication::applicationFilePath(), GetDocumentsFolder(false), presenter);
  TWidgetUpdateUi updateUi;
  DM->UpdateCheck().SetUi(&updateUi);
  int result = 0;
  {
    TFrmMain main(DM->Options(), DM->Global());
    // A folder given on the command line is where this run's browsing starts; the stored start
    // folder changes only in the options window.
    if (RunMode == BrowseMode && QFileInfo(argument).isDir()) main.SetRunStartFolder(QFileInfo(argument).absoluteFilePath());
    // Audio files (as the desktop opens them) are shown in the editor, the first one's folder behind.
    if (RunMode == BrowseMode) main.SetRunStartFiles(AudioFilesOf(argc, argv));
    CloseOnTerminate(&main);
    main.show();
    result = application.exec();
  }
  delete DM;
  DM = nullptr;
  return result;
}
