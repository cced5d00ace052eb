#pragma once

#include "CatalogueQueries.h"

#include <QString>

// The catalogue program's automation server, the DataServer, as the data module uses it. On
// Linux it is an object on the session bus; the reference server in tools/ serves it.
namespace DataServerBus {
inline constexpr char kInterface[] = "org.corvid.DataServer";
inline constexpr char kObjectPath[] = "/DataServer";
// The bus name of a catalogue program: "org.corvid.DADuzud", "org.corvid.VIZuzur".
inline QString ServiceName(const QString& catalogueProgram) { return QStringLiteral("org.corvid.") + catalogueProgram; }
// The argument of a catalogue program started for a client (by bus activation, or by Tagwright
// where the bus cannot): the client's Quit ends it. Started by the user, it keeps serving.
inline constexpr char kActivatedOption[] = "activated";
}  // namespace DataServerBus

enum class TConnectKind { RunningInstance, NewInstance };

// Every operation throws TCatalogueError when it fails. Nothing connects by itself.
class TCatalogueServer {
public:
  virtual ~TCatalogueServer() = default;
  // Attaches to the running server, or starts one; remembered as the connect kind.
  virtual void Connect(TConnectKind kind) = 0;
  virtual bool Connected() const = 0;
  virtual TConnectKind ConnectKind() const = 0;

  virtual QString Version() = 0;
  virtual QString Database() = 0;
  virtual QString TemplateFolder() = 0;
  virtual QString TempFolder() = 0;
  virtual void SetExtractImages(bool on) = 0;
  virtual void SetUseExternalImageFilename(bool on) = 0;
  virtual void SetImageFileAutoDelete(bool on) = 0;
  virtual void SetTempFolder(const QString& folder) = 0;
  virtual void Quit() = 0;
};
