#include "DataModule.h"
#include "TestFiles.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
struct SilentPresenter : TDialogPresenter {
  int Present(const TDialogRequest&) override { return 0; }
};

struct RecordingServer : TCatalogueServer {
  void Quit() override { ++quits; }
  int quits = 0;
};
}  // namespace

TEST(DataModule, StartAndEndOfARun) {
  QTemporaryDir dir;
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
  qputenv("TAGWRIGHT_UPDATE_URL", "http://127.0.0.1:9/updates");
  const QString program = dir.filePath(QStringLiteral("TagwrightV.exe"));
  WriteAll(program, "program");
  const QString documents = dir.filePath(QStringLiteral("Documents"));
  QDir().mkpath(documents);
  SilentPresenter presenter;
  RecordingServer server;
  {
    TDM dm(program, documents, presenter);
    EXPECT_EQ(APPinformation.Name, QLatin1String("TagwrightV"));
    EXPECT_EQ(CATinformation.ReqVersion, 9240000);  // the VIZUzur flavour
    EXPECT_EQ(APPinformation.Version, QLatin1String("0.1"));
    EXPECT_EQ(APPinformation.INFfileURL, QLatin1String("http://127.0.0.1:9/updates/download/TagwrightV.inf"));
    EXPECT_EQ(APPinformation.INFfileName, APPinformation.Data + QStringLiteral("TagwrightV.inf"));
    EXPECT_TRUE(QFileInfo(APPinformation.Data).isDir());
    EXPECT_TRUE(QFileInfo(APPinformation.TempDir).isDir());
    EXPECT_EQ(CATinformation.Status, QLatin1String("Not connected"));
    EXPECT_FALSE(CATinformation.Running);
    QDir().mkpath(APPinformation.TmpServerDir);
    WriteAll(APPinformation.TmpServerDir + QStringLiteral("left.jpg"), "x");
    dm.SetCatalogueServer(&server);
    CATinformation.Running = true;  // as if the catalogue had been running at start
    LogMode = true;
  }
  LogMode = false;
  CATinformation.Running = false;
  qunsetenv("TAGWRIGHT_UPDATE_URL");
  EXPECT_TRUE(QDir(APPinformation.TmpServerDir).isEmpty());  // emptied at the end
  EXPECT_EQ(server.quits, 1);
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
  EXPECT_EQ(UpdateBaseAddress(program), QLatin1String("http://updates.lan/tw/"));
  qputenv("TAGWRIGHT_UPDATE_URL", "http://127.0.0.1:8/");
  EXPECT_EQ(UpdateBaseAddress(program), QLatin1String("http://127.0.0.1:8/"));
  qunsetenv("TAGWRIGHT_UPDATE_URL");
}
