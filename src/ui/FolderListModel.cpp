#include "FolderListModel.h"

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QLocale>
#include <algorithm>

namespace {
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kIsFolderRole = Qt::UserRole + 2;

QString SizeText(qint64 bytes) { return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat); }
}  // namespace

TFolderListModel::TFolderListModel(QStringList patterns, QObject* parent)
    : QStandardItemModel(parent), FPatterns(std::move(patterns)) {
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

void TFolderListModel::Fill() {
  removeRows(0, rowCount());
  const QDir dir(FFolder);
  QFileInfoList folders = dir.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot);
  QFileInfoList files = dir.entryInfoList(FPatterns, QDir::Files);
  QCollator collator;
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  auto byName = [&](const QFileInfo& a, const QFileInfo& b) { return collator.compare(a.fileName(), b.fileName()) < 0; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  QFileIconProvider icons;
  const QLocale locale;
  for (const QFileInfoList* group : {&folders, &files}) {
    for (const QFileInfo& info : *group) {
      auto* name = new QStandardItem(icons.icon(info), info.fileName());
      name->setData(info.absoluteFilePath(), kPathRole);
      name->setData(info.isDir(), kIsFolderRole);
      auto* size = new QStandardItem(info.isDir() ? QString() : SizeText(info.size()));
      size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      auto* type = new QStandardItem(info.isDir() ? QStringLiteral("Folder") : info.suffix().toUpper() + QStringLiteral(" File"));
      auto* date = new QStandardItem(locale.toString(info.lastModified(), QLocale::ShortFormat));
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
