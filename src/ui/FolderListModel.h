#pragma once

#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QStandardItemModel>

// One folder's subfolders and the files matching the name patterns, subfolders first, each
// group in natural name order, with name, size, type and date columns. Read at once, so the
// order the user sees is the order callers get, and read again when the folder changes.
class TFolderListModel : public QStandardItemModel {
public:
  TFolderListModel(QStringList patterns, QObject* parent);

  void SetFolder(const QString& folder);
  const QString& Folder() const { return FFolder; }
  QString PathAt(int row) const;
  bool IsFolderAt(int row) const;
  int RowOf(const QString& path) const;

private:
  void Fill();
  void AddRows();
  bool Matches(const QString& name) const;

  QList<QRegularExpression> FPatterns;
  QString FFolder;
  QFileSystemWatcher FWatcher;
};
