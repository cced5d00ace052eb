#include "NonStandardItems.h"

void AddNonStandardItem(FileInfo& info, const QString& name, const QString& value) {
  info.NsAll.append({name, value});
  const qsizetype number = info.NsAll.size();
  if (number > MaxNsTags) return;
  info.NsTag.FieldName[number] = name;
  info.NsTag.FieldData[number] = value;
  info.NsTagsExist = true;
}
