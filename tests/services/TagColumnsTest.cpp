// The browser's tag columns without a window: how a click on a column orders the files.
#include "TagColumns.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// The texts in the order a click on the column gives (files with equal keys keep their order).
QStringList Sorted(int column, QStringList texts) {
  std::stable_sort(texts.begin(), texts.end(), [column](const QString& a, const QString& b) {
    return QVariant::compare(TagColumnSortKey(column, a, 0), TagColumnSortKey(column, b, 0)) == QPartialOrdering::Less;
  });
  return texts;
}
}  // namespace

TEST(TagColumns, TracksSortByTheirNumberBeforeTheTotal) {
  const struct {
    const char* text;
    int key;
  } cases[] = {{"3/12", 3}, {"03", 3}, {"10", 10}, {" 7 / 9", 7}, {"", 0}, {"A1", 0}, {"/12", 0}, {"2b", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(TagColumnSortKey(TrackColumn, QString::fromLatin1(c.text), 0), QVariant(c.key)) << c.text;

  const QStringList listed{"10", "3/12", "", "A1", "03", "2"};
  EXPECT_EQ(Sorted(TrackColumn, listed), (QStringList{"", "A1", "2", "3/12", "03", "10"}));  // not "10" before "2"
}

TEST(TagColumns, DurationsSortBySecondsAndTextsWithoutCase) {
  EXPECT_EQ(TagColumnSortKey(DurationColumn, QStringLiteral("10:00"), 600), QVariant(600));
  EXPECT_EQ(TagColumnSortKey(DurationColumn, QStringLiteral("9:59"), 599), QVariant(599));  // before 10:00
  const QStringList titles{"beta", "Alpha", "BETA", "alpha"};
  EXPECT_EQ(Sorted(TitleColumn, titles), (QStringList{"Alpha", "alpha", "beta", "BETA"}));
  EXPECT_EQ(Sorted(GenreColumn, {"rock", "Jazz"}), (QStringList{"Jazz", "rock"}));
}
