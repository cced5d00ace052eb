/*
 * Tests the data module's start and end of a run, and the choice of the update address.
 * Constructing TDM fills the global APPinformation and CATinformation from the program's file name
 * and creates the folders. Destroying it removes this run's folders, asks the catalogue server to
 * quit once, connecting first, and writes the log. The update address comes from
 * TAGWRIGHT_UPDATE_URL if set, else from the settings' "UpdateServer", else from a built-in
 * default, always ending in a slash.
 */
#include "DataModule.h"
#include "LogFile.h"
#include "MessageDialogs.h"
#include "RunMode.h"
#include "Settings.h"
#include "UpdateCheck.h"
#include "DataServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// Answers every dialog at once with 0, so no dialog waits for a user.
struct SilentPresenter : TDialogPresenter {
  int Present(const TDialogRequest&) override { return 0; }
};

// Counts what the end of a run asks of the server; the catalogue link's own tests use the real one.
struct RecordingServer : TCatalogueServer {
  // The count is held by reference because TDM owns and destroys the server before the test reads
  // it.
  explicit RecordingServer(int& quits) : quits(quits) {}
  void Connect(TConnectKind kind) override {
    connected = true;
    this->kind = kind;
  }
  bool Connected() const override { return connected; }
  TConnectKind ConnectKind() const override { return kind; }
  QString Version() override { return {}; }
  QString Database() override { return {}; }
  QString TemplateFolder() override { return {}; }
  QString TempFolder() override { return {}; }
  void SetExtractImages(bool) override {}
  void SetUseExternalImageFilename(bool) override {}
  void SetImageFileAutoDelete(bool) override {}
  void SetTempFolder(const QString&) override {}
  // Adding 100 without a connection makes any Quit before Connect show up in the count.
  void Quit() override { quits += connected ? 1 : 100; }  // never without a connection
  int& quits;
  bool connected = false;
  TConnectKind kind = TConnectKind::RunningInstance;
};
}  // namespace

TEST(DataModule, StartAndEndOfARun) {
  QTemporaryDir dir;
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
  // The update address is set from the environment, so INFfileURL below is built from it with
  // "/download/", the name and ".inf".
  qputenv("TAGWRIGHT_UPDATE_URL", "http://127.0.0.1:9/updates");
  const QString program = dir.filePath(QStringLiteral("TagwrightV.exe"));
  WriteAll(program, "program");
  const QString documents = dir.filePath(QStringLiteral("Documents"));
  QDir().mkpath(documents);
  SilentPresenter presenter;
  int quits = 0;
  {
    TDM dm(program, documents, presenter);
    // The name is the program file's name without ".exe".
    EXPECT_EQ(APPinformation.Name, QLatin1String("TagwrightV"));
    EXPECT_EQ(CATinformation.ReqVersion, 9240000);  // the VIZUzur flavour
    EXPECT_EQ(APPinformation.Version, QLatin1String("0.1"));
    EXPECT_EQ(APPinformation.INFfileURL, QLatin1String("http://127.0.0.1:9/updates/download/TagwrightV.inf"));
    EXPECT_EQ(APPinformation.INFfileName, APPinformation.Data + QStringLiteral("TagwrightV.inf"));
    EXPECT_TRUE(QFileInfo(APPinformation.Data).isDir());
    EXPECT_TRUE(QFileInfo(APPinformation.TempDir).isDir());
    EXPECT_EQ(CATinformation.Status, QLatin1String("Not connected"));
    EXPECT_FALSE(CATinformation.Running);
    // A leftover file in the server's temporary folder: the end of the run must remove the folder
    // even when it is not empty.
    QDir().mkpath(APPinformation.TmpServerDir);
    WriteAll(APPinformation.TmpServerDir + QStringLiteral("left.jpg"), "x");
    dm.SetCatalogueServer(std::make_unique<RecordingServer>(quits));
    // With these set just before destruction, the end of the run quits the catalogue and writes
    // its log entry.
    CATinformation.Running = true;  // as if the catalogue had been running at start
    LogMode = true;
  }
  // The globals are reset once TDM is gone, so later tests do not inherit them.
  LogMode = false;
  CATinformation.Running = false;
  qunsetenv("TAGWRIGHT_UPDATE_URL");
  for (const QString& run : {APPinformation.TmpServerDir, APPinformation.TempDir})
    EXPECT_FALSE(QFileInfo::exists(run)) << run.toStdString();  // this run's own: removed at the end
  EXPECT_EQ(quits, 1);  // connected first, as no connection was made during the run
  EXPECT_TRUE(QString::fromUtf8(ReadAll(APPinformation.LogFilename)).contains(QLatin1String("TDM.DataModuleDestroy")));
}

TEST(DataModule, UpdateServerFromTheSettings) {
  QTemporaryDir dir;
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
  qunsetenv("TAGWRIGHT_UPDATE_URL");
  TSettingsKey program(QStringLiteral("Corvid"), QStringLiteral("Tagwright"));
  EXPECT_EQ(UpdateBaseAddress(program), QLatin1String("https://tagwright.example/"));
  program.WriteString(QString(), QStringLiteral("UpdateServer"), QStringLiteral("http://updates.lan/tw"));
  // A trailing slash is added to the address from the settings.
  EXPECT_EQ(UpdateBaseAddress(program), QLatin1String("http://updates.lan/tw/"));
  qputenv("TAGWRIGHT_UPDATE_URL", "http://127.0.0.1:8/");
  // The environment variable wins over the settings.
  EXPECT_EQ(UpdateBaseAddress(program), QLatin1String("http://127.0.0.1:8/"));
  qunsetenv("TAGWRIGHT_UPDATE_URL");
}
