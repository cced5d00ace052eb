#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <vector>

class TFileSource;

// The "mdta" form of MP4 metadata (QuickTime's, and ffmpeg's use_metadata_tags): a "keys" atom
// names the items, and each item of the list is named by its key's 1-based index. TagLib 1.13
// reads every such item under one empty name and would write them so; Tagwright reads and lays
// out this list itself and lets TagLib only make room for it (PlaceMp4KeyedList).
struct TMp4KeyedItem {
  QByteArray Raw;       // the item atom as stored; empty once the item is changed
  quint32 Index = 0;    // into TMp4KeyedList::Keys
  QStringList Values;   // its texts (numbers written out)
};

struct TMp4KeyedList {
  bool Found = false;
  // In moov/meta, where exiftool writes them beside the usual moov/udta/meta: read and kept, not
  // changed, since TagLib makes room only in moov/udta/meta.
  bool InMovie = false;
  bool Changed = false;
  QByteArrayList Keys;  // each key's namespace and name ("mdta" "title")
  std::vector<TMp4KeyedItem> Items;

  // The item whose key is this name, or "com.apple.quicktime." with it, in any case; -1 if none.
  int Find(const QString& name) const;
  // Values for the named item: an existing one is changed in its place, a new one gets a new key;
  // no values remove the item (its key stays, as other writers leave it).
  void Set(const QString& name, const QStringList& values);
  qint64 RenderedSize() const { return Render().size(); }
  QByteArray Render() const;  // the keys atom and the item list, as they follow each other
};

// The list in moov/udta/meta when that meta's handler is "mdta", else in moov/meta. Raises TEngineError.
TMp4KeyedList ReadMp4KeyedList(TFileSource& file);

// After TagLib has saved an item list of at least `bytes` bytes in moov/udta/meta of the file at
// `path`, puts `keysAndList` in the place of the keys atom and that list, with a "free" atom for
// what is left: nothing behind the meta atom moves, and TagLib has already moved what had to.
void PlaceMp4KeyedList(const QString& path, const QByteArray& keysAndList);
