// The catalogue link against the reference catalogue program on this test's session bus.
#include "CatalogueTestSupport.h"
#include "TestFiles.h"

#include "DBusDataServer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
const QString kProName = QStringLiteral("TDM.ConnectToDataServer");

QStringList LinkLines(const TCatalogueRun& run) {
  QStringList lines = run.LogLines();
  lines.removeIf([](const QString& line) { return !line.startsWith(kProName); });
  return lines;
}

// Whether the catalogue program found running is the reference one built here.
bool IsTheBuiltProgram(const QString& file) {
  return !file.isEmpty() && QFileInfo(file).canonicalFilePath() == QFileInfo(QStringLiteral(DATASERVER_PROGRAM)).canonicalFilePath();
}

// What a catalogue program the bus starts from now on finds: the run's settings and data.
void ActivateInto(const TCatalogueRun& run) {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
  call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("XDG_CONFIG_HOME"), run.Path(QStringLiteral("settings"))},
                                                     {QStringLiteral("XDG_DATA_HOME"), run.Path(QStringLiteral("data"))}});
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
  EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
}
}  // namespace

TEST(CatalogueLink, ARunningCatalogueIsUsedAndToldToQuitAtTheEnd) {
  // Started by the user it keeps serving; started for a client, as the bus does, it ends.
  for (const bool forAClient : {false, true}) {
    TCatalogueRun run;
    WriteAll(run.Path(QStringLiteral("catalogue.db")), "");
    QStringList arguments = {QStringLiteral("--database"), run.Path(QStringLiteral("catalogue.db"))};
    if (forAClient) arguments << QStringLiteral("--activated");
    TServerProcess server(QStringLiteral(DATASERVER_PROGRAM), run.Path(QStringLiteral("settings")), arguments);
    TDM& dm = run.Start();
    ASSERT_TRUE(CATinformation.Running);
    EXPECT_TRUE(IsTheBuiltProgram(CATinformation.FullPathname)) << CATinformation.FullPathname.toStdString();
    ASSERT_TRUE(dm.ConnectToDataServer(2));
    EXPECT_EQ(CATinformation.Version, QLatin1String("9.1.0.0"));  // from the program file
    EXPECT_FALSE(CATinformation.NewInstance);
    EXPECT_EQ(CATinformation.DBname, run.Path(QStringLiteral("catalogue.db")));
    EXPECT_EQ(CATinformation.Dir, QDir(run.Path(QString())).absolutePath());
    const QStringList expected = {
        kProName + QStringLiteral("|Connected to RunningInstance"),
        kProName + QStringLiteral("|Database=") + run.Path(QStringLiteral("catalogue.db")),
        kProName + QStringLiteral("|TemplateFolder=") + QDir(run.Path(QString())).absolutePath() + QStringLiteral("/Templates/"),
        kProName + QStringLiteral("|TempFolder=") + APPinformation.TmpServerDir,
    };
    EXPECT_EQ(LinkLines(run), expected);
    for (const char* option : {"ExtractImages", "UseExternalImageFilename", "ImageFileAutoDelete"})
      EXPECT_TRUE(ServerProperty(option).toBool()) << option;
    run.End();
    if (forAClient) {
      EXPECT_EQ(server.WaitForEnd(), 0);  // Quit
    } else {
      const QString served = ServerProperty("Database").toString();  // asked after the Quit
      EXPECT_EQ(served.toStdString(), run.Path(QStringLiteral("catalogue.db")).toStdString());
      EXPECT_TRUE(server.Running());
    }
  }
}

TEST(CatalogueLink, NoRunningCatalogueInModeTwoIsReported) {
  TCatalogueRun run(true);
  TDM& dm = run.Start();
  EXPECT_FALSE(dm.ConnectToDataServer(2));
  EXPECT_EQ(EarlyExitText1, QLatin1String("Cannot connect to running instance of DADuzud.Dataserver!"));
  EXPECT_EQ(EarlyExitText2, QLatin1String("DADuzud must be running!"));
  EXPECT_EQ(CATinformation.Status, QLatin1String("Not connected"));
  EXPECT_FALSE(BusNameOwned(QStringLiteral("org.corvid.DADuzud"), 0));  // nothing was started

  EarlyExitText1.clear();
  EXPECT_FALSE(dm.ConnectToDataServer(3));  // silently
  EXPECT_TRUE(EarlyExitText1.isEmpty());
}

TEST(CatalogueLink, ANewInstanceIsTheProgramBesideTagwright) {
  for (const int how : {0, 1}) {
    TCatalogueRun run(true);
    TDM& dm = run.Start();
    ASSERT_TRUE(dm.ConnectToDataServer(how)) << how << ": " << EarlyExitText2.toStdString();
    EXPECT_TRUE(CATinformation.NewInstance);
    EXPECT_EQ(CATinformation.Status, QLatin1String("Connected to NewInstance"));
    EXPECT_EQ(CATinformation.Version, QLatin1String("9.1.0.0"));  // asked of the server
    EXPECT_TRUE(LinkLines(run).contains(kProName + QStringLiteral("|Version: 9.1.0.0")));
    // Not running at the start: the run leaves it running, as the user may use it.
    run.End();
    EXPECT_TRUE(BusNameOwned(QStringLiteral("org.corvid.DADuzud"), 0));
    TDBusDataServer server(QStringLiteral("DADuzud"), QString());
    server.Connect(TConnectKind::RunningInstance);
    server.Quit();
    EXPECT_TRUE(BusNameReleased(QStringLiteral("org.corvid.DADuzud")));
  }
}

TEST(CatalogueLink, ANewInstanceThatCannotBeFoundSaysWhy) {
  TCatalogueRun run;  // no catalogue program beside Tagwright
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", run.Path(QString()).toUtf8());
  TDM& dm = run.Start();
  EXPECT_FALSE(dm.ConnectToDataServer(1));
  qputenv("PATH", path);
  EXPECT_EQ(EarlyExitText1, QLatin1String("Cannot connect to new instance of DADuzud.Dataserver!"));
  EXPECT_TRUE(EarlyExitText2.startsWith(QLatin1String("Error: DADuzud is neither beside the program")));
}

TEST(CatalogueLink, TheVersionRule) {
  {  // too old: refused from its program file, before any connection
    TCatalogueRun run;
    TServerProcess server(QStringLiteral(DATASERVER_8_15), run.Path(QStringLiteral("settings")));
    TDM& dm = run.Start();
    const QString before = ServerProperty("TempFolder").toString();
    EXPECT_FALSE(dm.ConnectToDataServer(2));
    EXPECT_EQ(EarlyExitText1, QLatin1String("Your DADuzud version (8.15) is not compatible with Tagwright"));
    EXPECT_EQ(EarlyExitText2, QLatin1String("Required version is min. 9.0)"));
    EXPECT_EQ(CATinformation.Status, QLatin1String("Not connected"));
    EXPECT_EQ(ServerProperty("TempFolder").toString(), before);
    EXPECT_EQ(LinkLines(run), QStringList{kProName + u'|' + EarlyExitText1 + u'/' + EarlyExitText2});
  }
  {  // the minimum itself passes
    TCatalogueRun run;
    TServerProcess server(QStringLiteral(DATASERVER_9_0), run.Path(QStringLiteral("settings")));
    TDM& dm = run.Start();
    EXPECT_TRUE(dm.ConnectToDataServer(2));
    EXPECT_EQ(CATinformation.VersionN, 9000000);
  }
}

TEST(CatalogueLink, NoDatabaseOpenInTheCatalogueIsStillAConnection) {
  TCatalogueRun run;
  TServerProcess server(QStringLiteral(DATASERVER_PROGRAM), run.Path(QStringLiteral("settings")), {QStringLiteral("--no-database")});
  TDM& dm = run.Start();
  EXPECT_TRUE(dm.ConnectToDataServer(2));
  EXPECT_TRUE(CATinformation.DBname.isEmpty());
  EXPECT_TRUE(LinkLines(run).contains(kProName + QStringLiteral("|Database=")));
}

TEST(CatalogueLink, ACatalogueGoneBeforeTheEndIsIgnored) {
  TCatalogueRun run;
  TServerProcess server(QStringLiteral(DATASERVER_PROGRAM), run.Path(QStringLiteral("settings")));
  TDM& dm = run.Start();
  ASSERT_TRUE(dm.ConnectToDataServer(2));
  server.Terminate();
  EXPECT_EQ(server.WaitForEnd(), 0);  // SIGTERM ends it cleanly
  EXPECT_THROW(dm.CatalogueServer().Database(), TCatalogueError);
  run.End();  // Quit fails, and nothing of it shows
  EXPECT_TRUE(run.LogLines().last().startsWith(QLatin1String("TDM.DataModuleDestroy")));
}

TEST(CatalogueLink, ARunningCatalogueIsToldToQuitEvenWithoutAConnection) {
  TCatalogueRun run;
  TServerProcess server(QStringLiteral(DATASERVER_PROGRAM), run.Path(QStringLiteral("settings")),
                        {QStringLiteral("--activated")});
  run.Start();  // browse mode: nothing connects during the run
  run.End();
  EXPECT_EQ(server.WaitForEnd(), 0);
}

// Run on a bus that has the catalogue program's service file (the catalogue_activation test).
TEST(CatalogueActivation, TheBusStartsTheCatalogueForAClientAndItsQuitEndsIt) {
  TCatalogueRun run;  // no catalogue program beside Tagwright, and none on the PATH: only the bus can start one
  ActivateInto(run);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", run.Path(QString()).toUtf8());
  TDM& dm = run.Start();
  EXPECT_FALSE(CATinformation.Running);
  EXPECT_TRUE(dm.ConnectToDataServer(1)) << EarlyExitText2.toStdString();
  qputenv("PATH", path);
  EXPECT_TRUE(CATinformation.NewInstance);
  run.End();  // not running at the start: left running
  ASSERT_TRUE(BusNameOwned(QStringLiteral("org.corvid.DADuzud"), 0));

  // The next run finds it running, and the Quit at its end ends it, as the bus started it.
  run.Start();
  EXPECT_TRUE(CATinformation.Running);
  EXPECT_TRUE(IsTheBuiltProgram(CATinformation.FullPathname)) << CATinformation.FullPathname.toStdString();
  run.End();
  EXPECT_TRUE(BusNameReleased(QStringLiteral("org.corvid.DADuzud")));
}

// The server's answers are taken up to a bound: a larger one is refused before it is read, with
// a message that names the bound, and the next call makes the link anew (the Quit at the end of
// the run still ends the program the bus started).
TEST(CatalogueLink, AnAnswerLargerThanTheBoundIsRefused) {
  const qsizetype most = TDBusDataServer::kMostAnswerBytes;
  for (const qsizetype folder : {most / 2, most, 100 * most}) {
    SCOPED_TRACE(folder);
    TCatalogueRun run;
    QDir().mkpath(run.Path(QStringLiteral("settings/Fnp")));
    WriteAll(run.Path(QStringLiteral("settings/Fnp/DADuzud.conf")),
             "[Config]\nDataFolder=/" + QByteArray(folder, 'd') + "/\n[Databases_v9]\n1=cat.db\n");
    TServerProcess server(QStringLiteral(DATASERVER_PROGRAM), run.Path(QStringLiteral("settings")), {QStringLiteral("--activated")});
    TDM& dm = run.Start();
    if (folder < most) {
      EXPECT_TRUE(dm.ConnectToDataServer(2));
      EXPECT_EQ(CATinformation.DBname.size(), folder + 8);  // "/" folder "/cat.db"
    } else {
      try {
        dm.ConnectToDataServer(2);
        ADD_FAILURE() << "accepted";
      } catch (const TCatalogueError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The answer of org.corvid.DADuzud to Database was refused: it was larger than "
                                              "the 16 KB Tagwright accepts"));
      }
    }
    run.End();
    EXPECT_EQ(server.WaitForEnd(), 0);
  }
}
