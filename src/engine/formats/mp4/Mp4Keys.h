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
  // In moov/meta, where exiftool writes them beside the usual moov/udta/meta; else in
  // moov/udta/meta, whose handler is then "mdta".
  bool InMovie = false;
  bool Changed = false;
  QByteArrayList Keys;  // each key's namespace and name ("mdta" "title")
  std::vector<TMp4KeyedItem> Items;

  // The item whose key is this name, or "com.apple.quicktime." with it, in any case; -1 if none.
  int Find(const QString& name) const;
  // Values for the named item: an existing one is changed in its place, a new one gets a new key;
  // no values remove the item (its key stays, as other writers leave it).
  void Set(const QString& name, const QStringList& values);
  qint64 RenderedSize() const { return RenderKeys().size() + RenderList().size(); }
  QByteArray RenderKeys() const;  // the keys atom
  QByteArray RenderList() const;  // the item list atom
  QByteArrayList MetaPath() const;  // of the meta atom the list was read from
};

// The list in moov/udta/meta when that meta's handler is "mdta", else in moov/meta. Raises TEngineError.
TMp4KeyedList ReadMp4KeyedList(TFileSource& file);

// Raises unless the file holds the list's keys and items as they are (after a save).
void CheckMp4KeyedList(TFileSource& file, const TMp4KeyedList& list);

// TagLib lays out only the usual list in moov/udta/meta; Tagwright lets it make the room the keys
// need there, in a stand-in item of this name: the whole list when the keys are in that meta,
// else one item beside the usual ones, which PlaceMp4KeyedList then moves to moov/meta. Moving
// room inside moov keeps the chunk offsets right, since TagLib corrected them for moov's new size.
inline const QByteArray kMp4RoomItem = QByteArray("\0\0\0\0", 4);
// The stand-in's text length, 0 when none is needed (the keys fit in their meta atom as it is).
qint64 Mp4KeyedRoomText(TFileSource& file, const TMp4KeyedList& list);

// After TagLib has saved the copy at `path` with the stand-in item: lays out the list's meta atom
// again in its place, its other children in their order, the keys atom and the item list where
// they were, and what is left of the room as one "free" atom behind the item list.
void PlaceMp4KeyedList(const QString& path, const TMp4KeyedList& list);
