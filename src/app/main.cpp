// Tagwright: the command line into the run mode, the data module around the main window, the
// event loop.
#include "AudioFormatID.h"
#include "DataModule.h"
#include "FrmMain.h"
#include "MessageDialog.h"
#include "NativeFile.h"
#include "PathUtilities.h"
#include "UpdateUi.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(gSignalPipe[0], &byte, 1);
}

// A session's end or Ctrl+C closes the windows as their close boxes would, so that settings,
// the log and the temporary folders are looked after.
void CloseOnTerminate(QWidget* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char byte;
    [[maybe_unused]] const auto read = ::read(gSignalPipe[1], &byte, 1);
    // Dialogs first: a modal one would otherwise keep the program running.
    QApplication::closeAllWindows();
    window->close();
    // The quit that follows the last window is only posted, and an event loop that starts
    // before it arrives (the scheduled update check's) would drop it.
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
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
