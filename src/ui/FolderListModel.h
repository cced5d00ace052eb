#pragma once

#include "TagColumnReader.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardItemModel>

// One folder's subfolders and the files matching the name patterns, subfolders first, each
// group in natural name order, with name, size, type and date columns. Read at once, so the
// order the user sees is the order callers get, and read again when the folder changes.
// Behind those, the tag columns (TagColumnCaptions), which the engine fills in the background
// while they are asked for.
class TFolderListModel : public QStandardItemModel {
  Q_OBJECT
public:
  static constexpr int kFirstTagColumn = 4;
  TFolderListModel(QStringList patterns, QObject* parent);

  void SetFolder(const QString& folder);
  const QString& Folder() const { return FFolder; }
  QString PathAt(int row) const;
  bool IsFolderAt(int row) const;
  int RowOf(const QString& path) const;

  // The tag columns are read while on; every file again after SetTagReading(true).
  void SetTagReading(bool on);
  bool TagReading() const { return FReadTags; }
  bool TagsPending() const { return FReader.Busy(); }
  // Reads again the files that changed since they were read (size or modification time).
  void RefreshChangedTags();
  // Files by a tag column's values, folders staying first.
  void SortByTag(int column, Qt::SortOrder order);

Q_SIGNALS:
  void TagsRead();

private:
  void Fill();
  void AddRows();
  bool Matches(const QString& name) const;
  void IndexRows();
  void ReadTags(const QStringList& paths);
  void ShowTags(const TTagColumnValues& values);
  QStringList FilePaths() const;

  struct TSeen {
    qint64 Size = 0;
    QDateTime Modified;
  };
  TTagColumnReader FReader;
  bool FReadTags = false;
  QHash<QString, int> FRowOfPath;
  QHash<QString, TSeen> FSeen;  // each file as it was when its tags were read
  QSet<QString> FUnread;

  QList<QRegularExpression> FPatterns;
  QString FFolder;
  QFileSystemWatcher FWatcher;
};
