#pragma once

#include <QDir>
#include <QObject>
#include <QString>

// The DataServer object the catalogue program publishes at /DataServer: what Tagwright reads
// (the version, the open catalogue, the template folder) and the image options it sets.
class TDataServerObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.corvid.DataServer")
  Q_PROPERTY(QString Version READ Version)
  Q_PROPERTY(QString Database READ Database)
  Q_PROPERTY(QString TemplateFolder READ TemplateFolder)
  Q_PROPERTY(bool ExtractImages READ ExtractImages WRITE SetExtractImages)
  Q_PROPERTY(bool UseExternalImageFilename READ UseExternalImageFilename WRITE SetUseExternalImageFilename)
  Q_PROPERTY(bool ImageFileAutoDelete READ ImageFileAutoDelete WRITE SetImageFileAutoDelete)
  Q_PROPERTY(QString TempFolder READ TempFolder WRITE SetTempFolder)

public:
  // endOnQuit: the bus started the program for a client, so the client's Quit ends it; a program
  // the user started keeps serving the user's other clients.
  TDataServerObject(QString version, QString database, QString templateFolder, bool endOnQuit, QObject* parent = nullptr)
      : QObject(parent), FVersion(std::move(version)), FDatabase(std::move(database)), FTemplateFolder(std::move(templateFolder)),
        FEndOnQuit(endOnQuit) {}

  QString Version() const { return FVersion; }
  QString Database() const { return FDatabase; }
  QString TemplateFolder() const { return FTemplateFolder; }
  bool ExtractImages() const { return FExtractImages; }
  void SetExtractImages(bool on) { FExtractImages = on; }
  bool UseExternalImageFilename() const { return FUseExternalImageFilename; }
  void SetUseExternalImageFilename(bool on) { FUseExternalImageFilename = on; }
  bool ImageFileAutoDelete() const { return FImageFileAutoDelete; }
  void SetImageFileAutoDelete(bool on) { FImageFileAutoDelete = on; }
  QString TempFolder() const { return FTempFolder; }
  void SetTempFolder(const QString& folder) { FTempFolder = folder; }

public Q_SLOTS:
  // Replies first, then ends the program when it ends on Quit.
  Q_SCRIPTABLE void Quit();

private:
  QString FVersion, FDatabase, FTemplateFolder;
  QString FTempFolder = QDir::tempPath();
  bool FExtractImages = false, FUseExternalImageFilename = false, FImageFileAutoDelete = false;
  bool FEndOnQuit;
};
