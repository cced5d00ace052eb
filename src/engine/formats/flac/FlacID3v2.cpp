// FLAC: carrying the items of an ID3v2 tag in front of the stream into the comment block.
#include "FlacID3v2.h"

#include "TagSlots.h"
#include "VorbisComment.h"

#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "FrameCodeName.h"
#include "ID3v2Tag.h"
#include "Id3v1.h"
#include "PictureBlock.h"
#include "TagBounds.h"
#include "UnitRoutines.h"

#include <QBuffer>

namespace {
// The tag's items in the comment block's terms.
struct TID3v2Items {
  TTagSlots Fields;
  QList<TVorbisEntry> Items;  // user texts no field shows, under their descriptions
  QList<QByteArray> Pictures;
};

QString FrameId(const TID3v2Frame& frame) {
  for (const char* id : {"TYER", "TDAT", "TIME", "TDRC", "TDRL", "TXXX", "COMM", "USLT", "APIC"})
    if (FrameIDEquals(frame.ID, QLatin1String(id))) return QLatin1String(id);
  return {};
}

QString TextOfSlot(const TID3v2Tag& tag, int slot) {
  const quint32 code = ID3TextFrameOfSlot(slot);
  if (code == 0) return {};
  QStringList values = tag.GetUnicodeText(QString::fromLatin1(FrameCodeName(code))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  if (slot == SlotGenre) values = GenresForDisplay(values);
  return JoinValues(values);
}

QString ReleaseDate(const TID3v2Tag& tag) {
  const QString date = BuildReleaseDate(tag.GetUnicodeText(QStringLiteral("TYER")), tag.GetUnicodeText(QStringLiteral("TDAT")),
                                        tag.GetUnicodeText(QStringLiteral("TIME")));
  if (!date.isEmpty()) return date;
  const QString recorded = tag.GetUnicodeText(QStringLiteral("TDRC"));
  return recorded.isEmpty() ? tag.GetUnicodeText(QStringLiteral("TDRL")) : recorded;
}

void TakeFrame(const TID3v2Tag& tag, int index, TID3v2Items& carried) {
  const QString id = FrameId(tag.Frames[size_t(index)]);
  QString description, mime;
  QByteArray language, data;
  int type = 0;
  if (id == QLatin1String("TXXX")) {
    const QString value = tag.GetUnicodeUserDefinedTextInformation(index, description);
    if (description.isEmpty() || value.isEmpty()) return;
    const int slot = VorbisSlotForName(description);
    if (slot >= FirstItemSlot && slot <= LastItemSlot) {
      if (carried.Fields[slot].isEmpty()) carried.Fields[slot] = value;
    } else {
      carried.Items.append({description, value});
    }
  } else if (id == QLatin1String("COMM")) {
    const QString value = tag.GetUnicodeComment(index, language, description);
    // iTunes' technical comments are no user's comment.
    if (!description.startsWith(QLatin1String("iTun")) && carried.Fields[SlotComment].isEmpty())
      carried.Fields[SlotComment] = value;
  } else if (id == QLatin1String("USLT")) {
    if (carried.Fields[SlotLyrics].isEmpty()) carried.Fields[SlotLyrics] = tag.GetUnicodeLyrics(index, language, description);
  } else if (id == QLatin1String("APIC")) {
    if (tag.GetUnicodeCoverPictureStream(index, data, mime, description, type) && !data.isEmpty())
      carried.Pictures.append(PictureStructure(quint32(type), mime.toUtf8(), description, data));
  }
}

TID3v2Items ReadID3v2Items(TFileSource& file, qint64 size) {
  TagBounds::CheckSize(size, TagBounds::kMaxTagBytes, QStringLiteral("The ID3v2 tag"));
  QByteArray bytes = file.ReadAt(0, size);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TID3v2Tag tag;
  if (const int result = tag.LoadFromStream(buffer); result != ID3V2LIBRARY_SUCCESS || tag.FramesCut)
    throw TEngineError(QStringLiteral("the ID3v2 tag in front of the FLAC stream cannot be read (%1); it is left as it is")
                           .arg(tag.FramesCut ? QStringLiteral("too many frames") : ID3v2ErrorText(result)));
  TID3v2Items carried;
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot) carried.Fields[slot] = TextOfSlot(tag, slot);
  carried.Fields[SlotReleased] = ReleaseDate(tag);
  for (int i = 0; i < tag.FrameCount(); ++i) TakeFrame(tag, i, carried);
  return carried;
}

QByteArray Entry(const QString& name, const QString& value) { return (name + u'=' + value).toUtf8(); }
}  // namespace

TFlacCarriedItems CarryFlacID3v2Items(TAudioFile& engine, TFileSource& file) {
  const TID3v2Items tag = ReadID3v2Items(file, engine.Info.ID3v2Size);
  const FileInfo& info = engine.Info;
  const auto stored = [&](const QString& name) {
    return std::any_of(info.StoredItems.cbegin(), info.StoredItems.cend(),
                       [&](const TStoredItem& item) { return item.Name.compare(name, Qt::CaseInsensitive) == 0; });
  };
  TFlacCarriedItems carried;
  for (int slot = FirstItemSlot; slot <= LastItemSlot; ++slot) {
    if (tag.Fields[slot].isEmpty() || !info.Tag.FieldData[slot].isEmpty()) continue;
    // A save writes the fields up to the lyrics; the gains only as comments of their own.
    if (slot <= SlotLyrics && engine.SlotField(slot).trimmed().isEmpty())
      engine.SlotField(slot) = tag.Fields[slot];
    else if (slot > SlotLyrics && !stored(VorbisFieldName(slot)))
      for (const QString& value : SplitValues(tag.Fields[slot])) carried.Entries << Entry(VorbisFieldName(slot), value);
  }
  for (const auto& [name, value] : tag.Items)
    if (!stored(name)) carried.Entries << Entry(name, value);
  if (info.Pictures.isEmpty()) carried.Pictures = tag.Pictures;
  return carried;
}
