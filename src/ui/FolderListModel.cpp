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

QString SizeText(qint64 bytes) { return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat); }
}  // namespace

TFolderListModel::TFolderListModel(QStringList patterns, QObject* parent)
    : QStandardItemModel(parent) {
  for (const QString& pattern : patterns)
    FPatterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
  setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"),
                             QStringLiteral("Date Modified")});
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { Fill(); });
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
      for (QStandardItem* item : row) item->setEditable(false);
      appendRow(row);
    }
  }
}

QString TFolderListModel::PathAt(int row) const { return item(row, 0) ? item(row, 0)->data(kPathRole).toString() : QString(); }
bool TFolderListModel::IsFolderAt(int row) const { return item(row, 0) && item(row, 0)->data(kIsFolderRole).toBool(); }

int TFolderListModel::RowOf(const QString& path) const {
  for (int row = 0; row < rowCount(); ++row)
    if (PathAt(row) == path) return row;
  return -1;
}
