#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

class TFileSource;
struct TAsfShownTag;

// What Tagwright reads of an ASF (WMA) header itself, beside TagLib.
struct TAsfHeader {
  // The first audio stream's format: a cover stored as an image stream has properties of its own,
  // which TagLib 1.13 reports as the audio's.
  bool HasAudio = false;
  int Channels = 0, SampleRate = 0, BytesPerSecond = 0;
  // The object each value of an attribute is in, in header order: 0 the extended content
  // description, 1 the metadata object, 2 the metadata library. TagLib lists the values in header
  // order; every other reader (and TagLib's own save) puts the extended content description first.
  QMap<QString, QList<int>> ValueObjects;
  QString SaveRefusal;  // why the file can be read but not written
  // A picture stored as a stream of its own beside the audio (ffmpeg writes an attached picture
  // so): its stream number, 0 for none, and where the data packets that carry it lie.
  int ImageStream = 0;
  quint32 PacketSize = 0;
  qint64 PacketsStart = 0, PacketsEnd = 0;
};

// Tagwright's own look at an ASF (WMA) file's header before TagLib reads or writes it: every
// object inside its parent, every count and length inside its object. TagLib 1.13 trusts these
// numbers and can run for minutes or grow a file without bound on a crafted one; such files are
// refused instead. A data object that runs past the end of the file (a file cut short) leaves the
// tags readable and only sets SaveRefusal. Raises TEngineError. With `shown`, the same walk reads
// the tag for showing into it, and leaves ValueObjects empty.
TAsfHeader ReadAsfHeader(TFileSource& file, TAsfShownTag* shown = nullptr);
// The first picture the image stream carries, put together from the data packets; empty when
// there is none or it cannot be read whole. Raises TEngineError on a damaged packet.
QByteArray ReadAsfStreamImage(TFileSource& file, const TAsfHeader& header);
// The same, raising SaveRefusal too: before a save.
void CheckAsfObjects(TFileSource& file);

// The header holds the tag. TagLib holds it about twelve times over while it saves (measured: a
// 31 MB header took 390 MB): this bound keeps a save under 300 MB.
constexpr qint64 kMaxAsfHeaderBytes = qint64(20) << 20;
