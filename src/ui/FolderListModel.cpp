#include "FolderListModel.h"

#include "NativeFile.h"

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QLocale>
#include <QSignalBlocker>
#include <algorithm>

namespace {
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kIsFolderRole = Qt::UserRole + 2;
constexpr int kSortRole = Qt::UserRole + 3;
constexpr int kTrackColumn = 3, kDurationColumn = 6;  // of the tag columns

// Track numbers and lengths sort as numbers, everything else as text without regard to case.
QVariant SortKey(int tagColumn, const TTagColumnValues& values) {
  if (tagColumn == kDurationColumn) return values.DurationSecs;
  const QString text = values.Values.value(tagColumn);
  if (tagColumn == kTrackColumn) return text.section(u'/', 0, 0).trimmed().toInt();
  return text.toCaseFolded();
}

QString SizeText(qint64 bytes) { return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat); }
}  // namespace

TFolderListModel::TFolderListModel(QStringList patterns, QObject* parent)
    : QStandardItemModel(parent) {
  for (const QString& pattern : patterns)
    FPatterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
  setHorizontalHeaderLabels(QStringList{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"),
                                         QStringLiteral("Date Modified")} +
                             TagColumnCaptions());
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { Fill(); });
  connect(&FReader, &TTagColumnReader::FileRead, this, &TFolderListModel::ShowTags);
  connect(&FReader, &TTagColumnReader::AllRead, this, &TFolderListModel::TagsRead);
}

void TFolderListModel::SetFolder(const QString& folder) {
  if (!FFolder.isEmpty()) FWatcher.removePath(FFolder);
  FFolder = folder;
  if (QFileInfo(folder).isDir()) FWatcher.addPath(folder);
  Fill();
}

bool TFolderListModel::Matches(const QString& name) const {
  return std::any_of(FPatterns.begin(), FPatterns.end(),
                     [&](const QRegularExpression& pattern) { return pattern.match(name).hasMatch(); });
}

// The rows are made with the views' signals held back and shown in one reset: a large folder
// costs one layout instead of one per file.
void TFolderListModel::Fill() {
  beginResetModel();
  {
    const QSignalBlocker quiet(this);
    removeRows(0, rowCount());
    AddRows();
  }
  endResetModel();
  IndexRows();
  FSeen.clear();
  FUnread.clear();
  if (FReadTags) ReadTags(FilePaths());
}

void TFolderListModel::IndexRows() {
  FRowOfPath.clear();
  for (int row = 0; row < rowCount(); ++row) FRowOfPath.insert(PathAt(row), row);
}

QStringList TFolderListModel::FilePaths() const {
  QStringList paths;
  for (int row = 0; row < rowCount(); ++row)
    if (!IsFolderAt(row)) paths << PathAt(row);
  return paths;
}

void TFolderListModel::SetTagReading(bool on) {
  FReadTags = on;
  if (on)
    ReadTags(FilePaths());
  else
    FReader.Stop();
}

// A new pass takes over what the one under way had not read yet.
void TFolderListModel::ReadTags(const QStringList& paths) {
  for (const QString& path : paths) FUnread.insert(path);
  QStringList pending;
  for (const QString& path : FilePaths())
    if (FUnread.contains(path)) pending << path;
  FReader.Read(pending);
}

void TFolderListModel::ShowTags(const TTagColumnValues& values) {
  FUnread.remove(values.Path);
  const int row = FRowOfPath.value(values.Path, -1);
  if (row < 0) return;
  FSeen.insert(values.Path, {values.Size, values.Modified});
  for (int column = 0; column < kTagColumnCount; ++column) {
    QStandardItem* cell = item(row, kFirstTagColumn + column);
    if (!cell) continue;
    cell->setText(values.Values.value(column));
    cell->setData(SortKey(column, values), kSortRole);
    cell->setToolTip(values.Error);  // why the file could not be read
  }
}

void TFolderListModel::RefreshChangedTags() {
  if (!FReadTags) return;
  QStringList changed;
  for (auto it = FSeen.cbegin(); it != FSeen.cend(); ++it) {
    const TFileStatus status = StatFile(it.key());
    if (status.Size != it->Size || status.Modified != it->Modified) changed << it.key();
  }
  if (!changed.isEmpty()) ReadTags(changed);
}

void TFolderListModel::SortByTag(int column, Qt::SortOrder order) {
  if (column < kFirstTagColumn) return;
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

void TFolderListModel::AddRows() {
  // Listed by the names' bytes (see NativeFile.h): QDir would drop a name that is not UTF-8.
  struct Entry {
    QString name;
    TFileStatus status;
    QCollatorSortKey key;
  };
  std::vector<Entry> folders, files;
  QCollator collator;
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const QString prefix = QDir(FFolder).absolutePath() + u'/';
  for (const QString& name : FolderEntries(FFolder)) {
    if (name.startsWith(u'.')) continue;  // hidden, as in a file manager
    const TFileStatus status = StatFile(prefix + name);
    if (status.IsFolder)
      folders.push_back({name, status, collator.sortKey(name)});
    else if (status.IsRegular && Matches(DisplayFileName(name)))  // the matcher needs valid text
      files.push_back({name, status, collator.sortKey(name)});
  }
  auto byName = [](const Entry& a, const Entry& b) { return a.key.compare(b.key) < 0; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  // One icon per kind of file: the provider looks at each file it is given.
  QFileIconProvider icons;
  QHash<QString, QIcon> iconOf;
  const auto icon = [&](const QString& path, bool isFolder) {
    const QString kind = isFolder ? QStringLiteral("/") : QFileInfo(path).suffix().toLower();
    auto found = iconOf.find(kind);
    if (found == iconOf.end()) found = iconOf.insert(kind, icons.icon(QFileInfo(path)));
    return *found;
  };
  const QLocale locale;
  for (const std::vector<Entry>* group : {&folders, &files}) {
    for (const Entry& entry : *group) {
      const QString path = prefix + entry.name;
      const bool isFolder = entry.status.IsFolder;
      auto* name = new QStandardItem(icon(path, isFolder), DisplayFileName(entry.name));
      name->setData(path, kPathRole);
      name->setData(isFolder, kIsFolderRole);
      auto* size = new QStandardItem(isFolder ? QString() : SizeText(entry.status.Size));
      size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      auto* type = new QStandardItem(isFolder ? QStringLiteral("Folder")
                                              : QFileInfo(entry.name).suffix().toUpper() + QStringLiteral(" File"));
      auto* date = new QStandardItem(locale.toString(entry.status.Modified.toLocalTime(), QLocale::ShortFormat));
      QList<QStandardItem*> row{name, size, type, date};
      for (int column = 0; column < kTagColumnCount; ++column) row << new QStandardItem();
      for (QStandardItem* item : row) item->setEditable(false);
      appendRow(row);
    }
  }
}

QString TFolderListModel::PathAt(int row) const { return item(row, 0) ? item(row, 0)->data(kPathRole).toString() : QString(); }
bool TFolderListModel::IsFolderAt(int row) const { return item(row, 0) && item(row, 0)->data(kIsFolderRole).toBool(); }

int TFolderListModel::RowOf(const QString& path) const { return FRowOfPath.value(path, -1); }
