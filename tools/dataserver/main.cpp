// The reference catalogue program: it owns the DataServer's bus name and serves the interface
// over a SQLite catalogue, or builds such a catalogue from a music folder.
#include "CatalogueBuilder.h"
#include "CatalogueSettings.h"
#include "DataServer.h"
#include "DataServerObject.h"
#include "FileVersion.h"
#include "Settings.h"
#include "TerminationSignal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <stdexcept>

namespace {
// Prints text to stderr and hands back code for main to return: 1 for a failed build, 2 without a
// session bus, 3 when publishing fails.
int Fail(const QString& text, int code) {
  std::fprintf(stderr, "%s\n", qPrintable(text));
  return code;
}

// Later paths are built by appending names to the data folder, so it must end in a slash.
QString WithSlash(const QString& folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

// The settings Tagwright reads of its catalogue program: data folder, database list, default
// audio and image folders.
void WriteCatalogueSettings(TSettingsKey& settings, const QString& database, const QString& audioFolder,
                            const QString& imageFolder) {
  // The folder and the file name are stored apart; the serving path joins them again for Database.
  const QFileInfo file(database);
  Write(settings, CatalogueSetting::DataFolder, WithSlash(file.absolutePath()));
  Write(settings, CatalogueSetting::Database, file.fileName());
  Write(settings, CatalogueSetting::AudioFolder, audioFolder);
  Write(settings, CatalogueSetting::ImageFolder, imageFolder);
  // Syncing makes the settings reach storage before the program prints its result or starts
  // serving.
  settings.Sync();
}

// The catalogue lands in Fnp/<program name>/Catalogue.db under the generic data location.
QString DefaultDatabase() {
  return WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + QStringLiteral("Fnp/") +
         QCoreApplication::applicationName() + QStringLiteral("/Catalogue.db");
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  // The executable's base name decides the settings key, the default catalogue path and the bus
  // name, so a renamed copy keeps them apart.
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  QCoreApplication::setApplicationName(program);
  QCoreApplication::setApplicationVersion(QString::fromLatin1(FileVersion()));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Serves a music catalogue to Tagwright on the session bus."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption build(QStringLiteral("build"), QStringLiteral("Build the catalogue from a music folder and exit."),
                                 QStringLiteral("music folder"));
  const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("The catalogue file."), QStringLiteral("file"));
  const QCommandLineOption audio(QStringLiteral("audio-folder"), QStringLiteral("The default audio folder."), QStringLiteral("folder"));
  const QCommandLineOption image(QStringLiteral("image-folder"), QStringLiteral("The default image folder."), QStringLiteral("folder"));
  const QCommandLineOption none(QStringLiteral("no-database"), QStringLiteral("Serve with no catalogue open."));
  const QCommandLineOption activated(QLatin1String(DataServerBus::kActivatedOption),
                                     QStringLiteral("Started for a client, whose Quit ends the program."));
  parser.addOptions({build, database, audio, image, none, activated});
  // Handles --help and --version and rejects unknown options, ending the program in those cases.
  parser.process(app);

  TSettingsKey settings(QLatin1String(CatalogueSetting::kOrganisation), program);
  // A relative --database path is taken from the current folder.
  const QString chosen = parser.isSet(database) ? QFileInfo(parser.value(database)).absoluteFilePath() : QString();
  // Build mode never touches the bus; settings are written only after a successful build, with the
  // image folder defaulting to the music folder, and a key=value summary goes to stdout.
  if (parser.isSet(build)) {
    const QString music = QFileInfo(parser.value(build)).absoluteFilePath();
    const QString file = chosen.isEmpty() ? DefaultDatabase() : chosen;
    // The catalogue's folder is made first, so the writer can create the file in it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    try {
      const TBuiltCatalogue built = BuildCatalogueFromFolder(file, music);
      for (const QString& unreadable : built.Unreadable) std::fprintf(stderr, "skipped %s\n", qPrintable(unreadable));
      WriteCatalogueSettings(settings, file, music, parser.isSet(image) ? parser.value(image) : music);
      std::printf("catalogue=%s\nalbums=%d\ntracks=%d\nfirst_album=%d\nfirst_track=%d\n", qPrintable(file),
                  built.Albums, built.Tracks, built.FirstAlbumId, built.FirstTrackId);
      return 0;
    } catch (const std::runtime_error& e) {
      return Fail(QStringLiteral("Cannot build the catalogue \"%1\": %2").arg(file, QString::fromUtf8(e.what())), 1);
    }
  }

  // No saved data folder means the program has never been set up.
  const bool firstStart = !settings.ValueExists(QLatin1String(CatalogueSetting::DataFolder.section),
                                                QLatin1String(CatalogueSetting::DataFolder.name));
  // Settings are rewritten only for an explicit --database or a first start; otherwise the saved
  // ones stand. The audio folder defaults to the catalogue's folder and the image folder to the
  // audio folder.
  if (!chosen.isEmpty() || firstStart) {
    const QString file = chosen.isEmpty() ? DefaultDatabase() : chosen;
    const QString audioFolder = parser.isSet(audio) ? parser.value(audio) : QFileInfo(file).absolutePath();
    WriteCatalogueSettings(settings, file, audioFolder, parser.isSet(image) ? parser.value(image) : audioFolder);
  }
  const QString dataFolder = Read(settings, CatalogueSetting::DataFolder);
  // With --no-database, Database is served empty.
  const QString open = parser.isSet(none) ? QString() : dataFolder + Read(settings, CatalogueSetting::Database);

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return Fail(QStringLiteral("No session bus: ") + bus.lastError().message(), 2);
  TDataServerObject server(QString::fromLatin1(FileVersion()), open, dataFolder + QStringLiteral("Templates/"),
                           parser.isSet(activated));
  // Exports all properties but only scriptable slots, which leaves Quit as the one callable
  // method.
  if (!bus.registerObject(QLatin1String(DataServerBus::kObjectPath), &server,
                          QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots))
    return Fail(QStringLiteral("Cannot publish the DataServer: ") + bus.lastError().message(), 3);
  // The object is published before the name is taken, so it is there as soon as a client can reach
  // the name.
  const QString service = DataServerBus::ServiceName(program);
  // Registering fails when another process holds the name, which ends this one with code 3.
  if (!bus.registerService(service))
    return Fail(QStringLiteral("%1 is already running (%2 is taken)").arg(program, service), 3);
  // A termination signal ends the loop whether or not the program was started for a client.
  OnTerminationSignal(qApp, [] { QCoreApplication::quit(); });  // like Quit
  // A session service ends with its session.
  bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
              QStringLiteral("Disconnected"), &app, SLOT(quit()));
  return app.exec();
}
