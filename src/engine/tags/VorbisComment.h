#pragma once

#include "FileInfo.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// Vorbis comments as FLAC and Ogg Vorbis carry them: the field names of the tag slots and the
// comment list's layout (little-endian lengths, UTF-8 texts). Both formats write the names every
// player reads ("Date", "DISCNUMBER", "TRACKNUMBER") and read the older spellings too.

// The name written for slot 1 to 28.
QString VorbisFieldName(int slot);
// The slot a comment name is read into (letter case ignored); -1 for a non-standard name.
int VorbisSlotForName(const QString& name);

using TVorbisEntry = QPair<QString, QString>;  // name, value (trimmed)

struct TVorbisComments {
  QString Vendor;
  quint32 Count = 0;
  QList<QByteArray> Entries;  // as stored: "name=value", UTF-8 (a picture may be binary)
  qsizetype End = 0;          // offset right after the last entry
};

// Parses vendor, count and entries; bytes after the last entry are left alone (Ogg's framing
// bit). Every length and the count are checked against the body (named region in messages).
// With `damage`, a length or count that does not fit ends the parse instead of raising: what
// was read so far is returned (Count is then the entries read) and the reason goes to `damage`.
TVorbisComments ParseVorbisComments(const QByteArray& body, const QString& region, QString* damage = nullptr);

// The decoded name and value, both trimmed; an entry without "=" is a name with no value.
TVorbisEntry SplitVorbisEntry(const QByteArray& entry);

// Keeps one stored entry; a name no field uses also goes into the non-standard list.
void StoreVorbisEntry(const QByteArray& stored, FileInfo& info);
// After the last entry: what each field shows (StoredItems.h).
void ShowVorbisFields(FileInfo& info);

// The entries a save writes, counted, laid out as StoredItems.h says; a changed field gets one
// entry per value. `placed` gives the entries (as stored) that go in front of the stored item of
// that index, or behind the last one for the item count.
QByteArray BuildVorbisEntries(const FileInfo& info, const TTagSlots& shown, const TTagSlots& wanted, bool preserve,
                              quint32& count, const std::function<QList<QByteArray>(qsizetype index)>& placed = {});

// One entry as stored: byte length, then "name=value" in UTF-8.
void AppendVorbisEntry(QByteArray& out, const QString& name, const QString& value);
// vendor length, vendor, count, entries.
QByteArray BuildVorbisCommentBody(const QString& vendor, quint32 count, const QByteArray& entries);
