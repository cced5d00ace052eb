/*
 * Collects what the fields leave out: tag items appended to info.NsAll in file order, then one
 * described entry for each picture.
 */
#include "NonStandardItems.h"

#include "PictureList.h"
#include "UnitRoutines.h"

void AddNonStandardItem(FileInfo& info, const QString& name, const QString& value) {
  info.NsAll.append({name, value});
}

QList<TNsItem> NonStandardItems(const FileInfo& info, const QLocale& locale) {
  QList<TNsItem> items = info.NsAll;
  for (qsizetype i = 0; i < info.Pictures.size(); ++i) {
    // The picture at the cover field's index is skipped, since that field shows it.
    if (i == info.Cover.Item) continue;
    const TPictureItem& picture = info.Pictures[i];
    QStringList parts{PictureTypeName(picture.Type)};
    if (!picture.Mime.isEmpty()) parts << picture.Mime;
    parts << FormatWhole(locale, double(picture.Size)) + QStringLiteral(" bytes");
    items.append({picture.Name, parts.join(QStringLiteral(", ")), true});
  }
  return items;
}
