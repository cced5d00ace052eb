#pragma once

#include "TagColumnReader.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QIcon>
#include <QStandardItemModel>
#include <atomic>
#include <thread>
#include <vector>

// One folder's subfolders and the files matching the name patterns, subfolders first, each
// group in natural name order, with name, size, type and date columns, read again when the
// folder changes. A folder of up to kListedAtOnce entries is listed at once, so the order the
// user sees is the order callers get right away; a larger one is listed and sorted on a thread
// of its own and its rows come in that order, a slice of at most kSliceMs at a time, so the
// window answers meanwhile (Listing() tells, Listed() signals the end). Behind those, the tag
// columns (TagColumnCaptions), which the engine fills in the background while they are asked for.
class TFolderListModel : public QStandardItemModel {
  Q_OBJECT
public:
  static constexpr int kFirstTagColumn = 4;
  static constexpr int kListedAtOnce = 2000;
  static constexpr int kSliceMs = 20;
  TFolderListModel(QStringList patterns, QObject* parent);
  ~TFolderListModel() override;

  void SetFolder(const QString& folder);
  const QString& Folder() const { return FFolder; }
  QString PathAt(int row) const;
  bool IsFolderAt(int row) const;
  int RowOf(const QString& path) const;
  bool Listing() const { return FListing; }

  // The tag columns are read while on; every file again after SetTagReading(true).
  void SetTagReading(bool on);
  bool TagReading() const { return FReadTags; }
  bool TagsPending() const { return FReader.Busy(); }
  // Reads again the files that changed since they were read (size or modification time).
  void RefreshChangedTags();
  // Files by a tag column's values, folders staying first.
  void SortByTag(int column, Qt::SortOrder order);

  // A folder entry as listed.
  struct TEntry {
    QString Name;
    bool IsFolder = false;
    qint64 Size = 0;
    QDateTime Modified;
  };

Q_SIGNALS:
  void TagsRead();
  void Listed();

private:
  void Fill();
  std::vector<TEntry> SortedEntries(const QString& folder, const QStringList& names) const;
  void AddRows(bool all);
  void AddRow(int row, const TEntry& entry, const QString& prefix, const QLocale& locale);
  void StopListing();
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

  std::thread FLister;  // sorts a large folder's entries
  std::atomic<bool> FStopListing{false};
  int FListPass = 0;
  bool FListing = false;
  std::vector<TEntry> FEntries;  // sorted, not all shown yet
  size_t FNextEntry = 0;
  QHash<QString, QIcon> FIconOf;  // one icon per kind of file: the provider looks at each file
};
