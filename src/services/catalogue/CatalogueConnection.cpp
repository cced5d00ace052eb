// TDM.ConnectToDataServer: the link to the catalogue program's DataServer, its version check,
// and the server's Quit at the end of a run.
#include "DataModule.h"
#include "DataServer.h"

#include "PathUtilities.h"
#include "TextUtilities.h"

#include <QFileInfo>

namespace {
const QString kProName = QStringLiteral("TDM.ConnectToDataServer");

void Fail(const QString& text1, const QString& text2) { DM->EarlyExitFailure(kProName, text1, text2); }

// The version rule: packed numbers compared, the minimum itself passes.
bool VersionAccepted() {
  if (CATinformation.VersionN >= CATinformation.ReqVersion) return true;
  Fail(QStringLiteral("Your DADuzud version (") + CATinformation.Version + QStringLiteral(") is not compatible with ") +
           APPinformation.Name,
       QStringLiteral("Required version is min. ") + VersionToText(CATinformation.ReqVersion, 2) + u')');
  return false;
}

void Connected(bool newInstance) {
  CATinformation.NewInstance = newInstance;
  CATinformation.Status = newInstance ? QStringLiteral("Connected to NewInstance") : QStringLiteral("Connected to RunningInstance");
  DM->WriteToLog(kProName, CATinformation.Status);
}
}  // namespace

void TDM::SetCatalogueServer(std::unique_ptr<TCatalogueServer> server) { FCatalogueServer = std::move(server); }

bool TDM::EarlyExitFailure(const QString& proName, const QString& text1, const QString& text2) {
  EarlyExitText1 = text1;
  EarlyExitText2 = text2;
  WriteToLog(proName, text1 + u'/' + text2);
  return false;
}

bool TDM::ConnectToDataServer(int how) {
  TCatalogueServer& server = *FCatalogueServer;
  // A running program's file gives its version before any connection; where the system does not
  // name that file (another user's process on this bus), the server is asked once connected.
  const bool versionFromFile = CATinformation.Running && !CATinformation.FullPathname.isEmpty();
  if (versionFromFile) {
    CATinformation.Version = GetFileVersionText(CATinformation.FullPathname);
    CATinformation.VersionN = VersionToNumber(CATinformation.Version);
    if (!VersionAccepted()) return false;
  }
  const bool runningFirst = how != 1;
  bool connected = false;
  if (runningFirst) {
    try {
      server.Connect(TConnectKind::RunningInstance);
      Connected(false);
      connected = true;
    } catch (const TCatalogueError&) {
      if (how == 2) {
        Fail(QStringLiteral("Cannot connect to running instance of DADuzud.Dataserver!"), QStringLiteral("DADuzud must be running!"));
        return false;
      }
      if (how == 3) return false;
    }
  }
  if (!connected) {
    try {
      server.Connect(TConnectKind::NewInstance);
      Connected(true);
    } catch (const TCatalogueError& e) {
      Fail(QStringLiteral("Cannot connect to new instance of DADuzud.Dataserver!"), QStringLiteral("Error: ") + e.Message());
      return false;
    }
  }
  // Failures of the calls below reach the caller.
  if (!versionFromFile) {
    CATinformation.Version = server.Version();
    CATinformation.VersionN = VersionToNumber(CATinformation.Version);
    WriteToLog(kProName, QStringLiteral("Version: ") + CATinformation.Version);
    if (!VersionAccepted()) return false;
  }
  const QString database = server.Database();
  CATinformation.DBname = database;
  CATinformation.Dir = database.isEmpty() ? QString() : WithoutTrailingDelimiter(QFileInfo(database).path());
  WriteToLog(kProName, QStringLiteral("Database=") + database);
  const QString templateFolder = server.TemplateFolder();
  CATinformation.TemplateFolder = templateFolder;
  WriteToLog(kProName, QStringLiteral("TemplateFolder=") + templateFolder);
  server.SetExtractImages(true);
  server.SetUseExternalImageFilename(true);
  server.SetImageFileAutoDelete(true);
  server.SetTempFolder(APPinformation.TmpServerDir);
  WriteToLog(kProName, QStringLiteral("TempFolder=") + server.TempFolder());
  return true;
}

// A catalogue program that was running at the start is told to quit (one the user started keeps
// serving, one the bus started for a client ends); every failure is ignored.
void TDM::QuitCatalogueServer() {
  if (!CATinformation.Running || !FCatalogueServer) return;
  try {
    if (!FCatalogueServer->Connected()) FCatalogueServer->Connect(FCatalogueServer->ConnectKind());
    FCatalogueServer->Quit();
  } catch (const TCatalogueError&) {
  }
}
