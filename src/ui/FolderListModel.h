#pragma once

#include "TagColumnReader.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QIcon>
#include <QStandardItemModel>
#include <vector>

// One folder's subfolders and the files matching the name patterns, subfolders first, each
// group in natural name order, with name, size, type and date columns, read again when the
// folder changes. A folder of up to kListedAtOnce entries is listed at once, so the order the
// user sees is the order callers get right away; a larger one is listed and sorted on a thread
// of its own and its rows come in that order, a slice of at most kSliceMs at a time, so the
// window answers meanwhile (Listing() tells, Listed() signals the end); a new folder does not
// wait for that thread. Behind those, the tag columns (TagColumnCaptions), which the engine
// fills in the background while they are asked for, announced as one change per slice.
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
  void AddRows(bool all);
  void AddRow(int row, const TEntry& entry, const QString& prefix, const QLocale& locale);
  void StopListing();
  void IndexRows();
  void MarkUnread(int row, bool unread);
  void ReadUnread();
  void ShowTags(const TTagColumnValues& values);
  void AnnounceTags();

  struct TSeen {
    qint64 Size = 0;
    QDateTime Modified;
  };
  TTagColumnReader FReader;
  bool FReadTags = false;
  QHash<QString, int> FRowOfPath;
  QHash<QString, TSeen> FSeen;  // each file as it was when its tags were read
  int FShownFirst = -1, FShownLast = -1;  // the rows whose tags changed since the last announcement

  QStringList FPatterns;
  QString FFolder;
  QFileSystemWatcher FWatcher;

  TBackgroundReader FLister{TBackgroundReader::TOnStop::Leave};  // sorts a large folder's entries
  int FListPass = 0;
  bool FListing = false;
  std::vector<TEntry> FEntries;  // sorted, not all shown yet
  size_t FNextEntry = 0;
  QHash<QString, QIcon> FIconOf;  // one icon per kind of file: the provider looks at each file
};
