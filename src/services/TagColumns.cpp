/*
 * Gives the tag columns' captions and sort keys, both matched by TTagColumn index.
 */
#include "TagColumns.h"

QStringList TagColumnCaptions() {
  return {QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("Track"),
          QStringLiteral("Year"),  QStringLiteral("Genre"),  QStringLiteral("Duration"), QStringLiteral("Problems")};
}

QVariant TagColumnSortKey(int column, const QString& text, int durationSecs) {
  if (column == DurationColumn) return durationSecs;
  // "3/12" sorts as 3 and " 7 / 10" as 7.
  if (column == TrackColumn) return text.section(u'/', 0, 0).trimmed().toInt();
  return text.toCaseFolded();
}
