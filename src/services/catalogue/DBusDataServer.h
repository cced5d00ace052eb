#pragma once

#include "DataServer.h"

#include <QVariant>

// The DataServer on the session bus. A running instance is the bus name with an owner on this
// session's bus, whatever runs elsewhere on the machine; a new instance is started by D-Bus
// activation where a service file is installed, else by running the catalogue program found
// beside Tagwright or on PATH, as activation would, whose bus name is then awaited.
class TDBusDataServer : public TCatalogueServer {
public:
  // program: the catalogue program's file name ("DADuzud"); programFolder: Tagwright's folder.
  TDBusDataServer(const QString& program, const QString& programFolder);

  void Connect(TConnectKind kind) override;
  bool Connected() const override { return FConnected; }
  TConnectKind ConnectKind() const override { return FKind; }

  QString Version() override { return Get("Version").toString(); }
  QString Database() override { return Get("Database").toString(); }
  QString TemplateFolder() override { return Get("TemplateFolder").toString(); }
  QString TempFolder() override { return Get("TempFolder").toString(); }
  void SetExtractImages(bool on) override { Set("ExtractImages", on); }
  void SetUseExternalImageFilename(bool on) override { Set("UseExternalImageFilename", on); }
  void SetImageFileAutoDelete(bool on) override { Set("ImageFileAutoDelete", on); }
  void SetTempFolder(const QString& folder) override { Set("TempFolder", folder); }
  void Quit() override;

  // Whether the bus name has an owner now; false when the session bus cannot be reached.
  bool Running() const;
  // The program file of the bus name's owner; empty when the bus or the system does not tell.
  QString OwnerProgramFile() const;

  // How long a started server may take to appear on the bus.
  static constexpr int kStartTimeoutMs = 10000;
  // The largest answer taken from the server: its texts are a version and folder names.
  static constexpr long kMostAnswerBytes = 16 * 1024;

private:
  bool Owned() const;  // throws when the bus cannot be reached
  void StartNewInstance();
  QVariant Get(const char* property);
  void Set(const char* property, const QVariant& value);

  QString FProgram, FProgramFolder, FService;
  TConnectKind FKind = TConnectKind::RunningInstance;
  bool FConnected = false;
};
