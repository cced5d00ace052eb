#pragma once

#include <QString>
#include <QtGlobal>
#include <map>
#include <vector>

class TFileSource;
struct TMp4Atom;

// The usual item list (moov/udta/meta/ilst) as a reader shows it, read without TagLib: each
// item's text as TagLib 1.13 would give it, under the name TagLib gives it ("\xA9nam",
// "----:com.apple.iTunes:LABEL"; a numbered "gnre" as "\xA9gen"), the first of two items of one
// name kept; the covers by place only.
struct TMp4Cover {
  int Format = 0;  // the data atom's type: 13 JPEG, 14 PNG, 27 BMP, 12 GIF, 0 none given
  qint64 Pos = 0, Size = 0;
};
struct TMp4ShownTag {
  std::map<QString, QString> Items;  // in TagLib's order of names
  std::vector<TMp4Cover> Covers;
};
TMp4ShownTag ReadMp4ShownTag(TFileSource& file, const TMp4Atom& list);

// The texts of number items, as the editor shows them: "3/12", "3"; nothing for none.
QString Mp4PairText(int number, int total);
QString Mp4NumberText(int number);
