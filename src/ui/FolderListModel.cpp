#include "FolderListModel.h"

#include "NativeFile.h"
#include "TagColumns.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QDir>
#include <QFileIconProvider>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <algorithm>

namespace {
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kIsFolderRole = Qt::UserRole + 2;
constexpr int kSortRole = Qt::UserRole + 3;
constexpr int kUnreadRole = Qt::UserRole + 4;  // a file whose tag columns are still to be read

QString SizeText(qint64 bytes) { return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat); }

// Listed by the names' bytes (see NativeFile.h): QDir would drop a name that is not UTF-8.
// Runs on the lister's thread for a large folder, so it touches only what it is given (its own
// matchers, made from the patterns' texts).
std::vector<TFolderListModel::TEntry> SortedEntries(const QString& folder, const QStringList& names,
                                                   const QStringList& patterns, const std::function<bool()>& stopped) {
  struct Keyed {
    TFolderListModel::TEntry entry;
    QCollatorSortKey key;
  };
  QList<QRegularExpression> matchers;
  for (const QString& pattern : patterns)
    matchers << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);
  const auto matches = [&](const QString& name) {
    return std::any_of(matchers.begin(), matchers.end(),
                       [&](const QRegularExpression& matcher) { return matcher.match(name).hasMatch(); });
  };
  std::vector<Keyed> folders, files;
  QCollator collator;
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const QString prefix = QDir(folder).absolutePath() + u'/';
  for (const QString& name : names) {
    if (stopped()) return {};
    const TFileStatus status = StatFile(prefix + name);
    const TFolderListModel::TEntry entry{name, status.IsFolder, status.Size, status.Modified};
    if (status.IsFolder)
      folders.push_back({entry, collator.sortKey(name)});
    else if (status.IsRegular && matches(DisplayFileName(name)))  // the matcher needs valid text
      files.push_back({entry, collator.sortKey(name)});
  }
  auto byName = [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  std::vector<TFolderListModel::TEntry> sorted;
  sorted.reserve(folders.size() + files.size());
  for (std::vector<Keyed>* group : {&folders, &files})
    for (Keyed& keyed : *group) sorted.push_back(std::move(keyed.entry));
  return sorted;
}
}  // namespace

TFolderListModel::TFolderListModel(QStringList patterns, QObject* parent)
    : QStandardItemModel(parent), FPatterns(std::move(patterns)) {
  setHorizontalHeaderLabels(QStringList{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"),
                                         QStringLiteral("Date Modified")} +
                             TagColumnCaptions());
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { Fill(); });
  connect(&FReader, &TTagColumnReader::FileRead, this, &TFolderListModel::ShowTags);
  connect(&FReader, &TTagColumnReader::AllRead, this, &TFolderListModel::TagsRead);
}

TFolderListModel::~TFolderListModel() { StopListing(); }

void TFolderListModel::SetFolder(const QString& folder) {
  if (!FFolder.isEmpty()) FWatcher.removePath(FFolder);
  FFolder = folder;
  if (QFileInfo(folder).isDir()) FWatcher.addPath(folder);
  Fill();
}

// The rows are made with the views' signals held back and shown one slice at a time: a large
// folder costs one layout per slice instead of one per file.
void TFolderListModel::Fill() {
  StopListing();
  FReader.Stop();
  beginResetModel();
  {
    const QSignalBlocker quiet(this);
    removeRows(0, rowCount());
  }
  endResetModel();
  FRowOfPath.clear();
  FSeen.clear();
  FShownFirst = FShownLast = -1;
  FIconOf.clear();
  FEntries.clear();
  FNextEntry = 0;
  FListing = true;
  QStringList names;
  for (const QString& name : FolderEntries(FFolder))
    if (!name.startsWith(u'.')) names << name;  // hidden, as in a file manager
  if (names.size() <= kListedAtOnce) {
    FEntries = SortedEntries(FFolder, names, FPatterns, [] { return false; });
    AddRows(true);
    return;
  }
  // Each name costs a stat and a sort key: a large folder is sorted on a thread of its own.
  FLister.Start([this, folder = FFolder, names, patterns = FPatterns](TBackgroundReader::TFeed& feed) {
    std::vector<TEntry> entries = SortedEntries(folder, names, patterns, [&] { return feed.Stopped(); });
    feed.Post([this, entries = std::move(entries)]() mutable {
      FEntries = std::move(entries);
      AddRows(false);
    });
  });
}

// The lister is left to end alone: a stat on a dead share must not hold the window.
void TFolderListModel::StopListing() {
  FLister.Stop();
  ++FListPass;  // the slices still to come of a stopped pass are dropped
  FListing = false;
}

void TFolderListModel::IndexRows() {
  FRowOfPath.clear();
  for (int row = 0; row < rowCount(); ++row) FRowOfPath.insert(PathAt(row), row);
}

void TFolderListModel::SetTagReading(bool on) {
  FReadTags = on;
  if (!on) {
    FReader.Stop();
    return;
  }
  if (FListing) return;  // the rows come unread: read when the last is in
  for (int row = 0; row < rowCount(); ++row)
    if (!IsFolderAt(row)) MarkUnread(row, true);
  ReadUnread();
}

// Kept on the row's first cell, so that it follows the row when sorted.
void TFolderListModel::MarkUnread(int row, bool unread) {
  const QSignalBlocker quiet(this);  // nothing a view shows
  item(row, 0)->setData(unread, kUnreadRole);
}

// A new pass takes over what the one under way had not read yet.
void TFolderListModel::ReadUnread() {
  QStringList pending;
  for (int row = 0; row < rowCount(); ++row)
    if (item(row, 0)->data(kUnreadRole).toBool()) pending << PathAt(row);
  FReader.Read(pending);
}

// The cells change unannounced; the views hear of the rows changed once the reader's slice is
// over, instead of once a cell.
void TFolderListModel::ShowTags(const TTagColumnValues& values) {
  const int row = FRowOfPath.value(values.Path, -1);
  if (row < 0) return;
  FSeen.insert(values.Path, {values.Size, values.Modified});
  {
    const QSignalBlocker quiet(this);
    item(row, 0)->setData(false, kUnreadRole);
    for (int column = 0; column < kTagColumnCount; ++column) {
      QStandardItem* cell = item(row, kFirstTagColumn + column);
      if (!cell) continue;
      cell->setText(values.Values.value(column));
      cell->setData(TagColumnSortKey(column, values.Values.value(column), values.DurationSecs), kSortRole);
      cell->setToolTip(values.Error);  // why the file could not be read
    }
  }
  if (FShownFirst < 0) QMetaObject::invokeMethod(this, &TFolderListModel::AnnounceTags, Qt::QueuedConnection);
  FShownFirst = FShownFirst < 0 ? row : std::min(FShownFirst, row);
  FShownLast = std::max(FShownLast, row);
}

void TFolderListModel::AnnounceTags() {
  if (FShownFirst < 0 || FShownLast >= rowCount()) return;  // listed again meanwhile
  const int first = std::exchange(FShownFirst, -1), last = std::exchange(FShownLast, -1);
  Q_EMIT dataChanged(index(first, kFirstTagColumn), index(last, kFirstTagColumn + kTagColumnCount - 1));
}

void TFolderListModel::RefreshChangedTags() {
  if (!FReadTags) return;
  bool changed = false;
  for (auto it = FSeen.cbegin(); it != FSeen.cend(); ++it) {
    const TFileStatus status = StatFile(it.key());
    const int row = FRowOfPath.value(it.key(), -1);
    if (row < 0 || (status.Size == it->Size && status.Modified == it->Modified)) continue;
    MarkUnread(row, true);
    changed = true;
  }
  if (changed) ReadUnread();
}

void TFolderListModel::SortByTag(int column, Qt::SortOrder order) {
  if (column < kFirstTagColumn || FListing) return;
  QList<QList<QStandardItem*>> folders, files;
  beginResetModel();
  {
    const QSignalBlocker quiet(this);
    while (rowCount() > 0) {
      const bool isFolder = IsFolderAt(0);
      (isFolder ? folders : files) << takeRow(0);
    }
    std::stable_sort(files.begin(), files.end(), [&](const QList<QStandardItem*>& a, const QList<QStandardItem*>& b) {
      const QVariant x = a.at(column)->data(kSortRole), y = b.at(column)->data(kSortRole);
      const auto less = [](const QVariant& p, const QVariant& q) { return QVariant::compare(p, q) == QPartialOrdering::Less; };
      return order == Qt::AscendingOrder ? less(x, y) : less(y, x);
    });
    for (const auto& row : folders) appendRow(row);
    for (const auto& row : files) appendRow(row);
  }
  endResetModel();
  IndexRows();
}

// The next slice of rows (all of them for a folder listed at once): batches inserted at once
// and filled with the views' signals held back, then announced as one change, until kSliceMs
// has passed; the rest after the window's own events.
void TFolderListModel::AddRows(bool all) {
  constexpr size_t kBatch = 64;  // rows between looks at the clock: a few ms of work
  QElapsedTimer slice;
  slice.start();
  const QLocale locale;
  const QString prefix = QDir(FFolder).absolutePath() + u'/';
  while (FNextEntry < FEntries.size() && (all || slice.elapsed() < kSliceMs)) {
    const int first = rowCount();
    const size_t end = std::min(FEntries.size(), FNextEntry + kBatch);
    insertRows(first, int(end - FNextEntry));
    {
      const QSignalBlocker quiet(this);
      for (int row = first; FNextEntry < end; ++row, ++FNextEntry) AddRow(row, FEntries[FNextEntry], prefix, locale);
    }
    Q_EMIT dataChanged(index(first, 0), index(rowCount() - 1, columnCount() - 1));
  }
  if (FNextEntry < FEntries.size()) {
    QMetaObject::invokeMethod(this, [this, pass = FListPass] { if (pass == FListPass) AddRows(false); }, Qt::QueuedConnection);
    return;
  }
  FEntries = {};
  FNextEntry = 0;
  FListing = false;
  Q_EMIT Listed();
  if (FReadTags) ReadUnread();
}

void TFolderListModel::AddRow(int row, const TEntry& entry, const QString& prefix, const QLocale& locale) {
  const QString path = prefix + entry.Name;
  const QString kind = entry.IsFolder ? QStringLiteral("/") : QFileInfo(entry.Name).suffix().toLower();
  auto icon = FIconOf.find(kind);
  if (icon == FIconOf.end()) icon = FIconOf.insert(kind, QFileIconProvider().icon(QFileInfo(path)));
  auto* name = new QStandardItem(*icon, DisplayFileName(entry.Name));
  name->setData(path, kPathRole);
  name->setData(entry.IsFolder, kIsFolderRole);
  name->setData(!entry.IsFolder, kUnreadRole);
  auto* size = new QStandardItem(entry.IsFolder ? QString() : SizeText(entry.Size));
  size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* type = new QStandardItem(entry.IsFolder ? QStringLiteral("Folder")
                                                : QFileInfo(entry.Name).suffix().toUpper() + QStringLiteral(" File"));
  auto* date = new QStandardItem(locale.toString(entry.Modified.toLocalTime(), QLocale::ShortFormat));
  QList<QStandardItem*> cells{name, size, type, date};
  for (int column = 0; column < kTagColumnCount; ++column) cells << new QStandardItem();
  for (int column = 0; column < int(cells.size()); ++column) {
    cells[column]->setEditable(false);
    setItem(row, column, cells[column]);
  }
  FRowOfPath.insert(path, row);
}

QString TFolderListModel::PathAt(int row) const { return item(row, 0) ? item(row, 0)->data(kPathRole).toString() : QString(); }
bool TFolderListModel::IsFolderAt(int row) const { return item(row, 0) && item(row, 0)->data(kIsFolderRole).toBool(); }

int TFolderListModel::RowOf(const QString& path) const { return FRowOfPath.value(path, -1); }
