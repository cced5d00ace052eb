#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QtGlobal>
#include <utility>
#include <vector>

class TFileSource;

// An atom's place in the file: its type, where it starts, its header's and its whole size.
struct TMp4Atom {
  QByteArray type;
  qint64 pos = 0, header = 0, size = 0;
  qint64 Body() const { return pos + header; }
  qint64 End() const { return pos + size; }
};

// One atom at pos whose header and size fit in [pos, end); raises TEngineError otherwise.
TMp4Atom ReadMp4Atom(TFileSource& file, qint64 pos, qint64 end);

// The top-level atoms as a reader takes them: a file cut short or with bytes appended behind its
// movie keeps its tags readable (a save walks the strict way, CheckMp4Atoms).
std::vector<TMp4Atom> Mp4TopLevel(TFileSource& file);

// The children of a container atom, in order; each must fit in it. Raises TEngineError.
std::vector<TMp4Atom> Mp4Children(TFileSource& file, const TMp4Atom& parent);

// The children of the first atom at a path from the top ({"moov", "udta", "meta"}), in order;
// none when the path is not there. Raises TEngineError on sizes that do not fit.
std::vector<TMp4Atom> Mp4ChildrenAt(TFileSource& file, const QByteArrayList& path);

// Tagwright's own look at an MP4 file's atom tree before TagLib writes it: every size inside its
// parent, chunk-offset tables whose entries fit their atoms, no fragments. TagLib 1.13 damages
// files that break these rules; they are refused instead. Raises TEngineError.
void CheckMp4Atoms(TFileSource& file);

// Raises when the tag holds more items or bytes than Tagwright reads and writes (TagLib holds
// them all in memory several times over): the bound that keeps a read or save of any MP4 file
// under about 200 MB.
void CheckMp4TagBounds(TFileSource& file);
void CheckMp4ItemList(TFileSource& file, const TMp4Atom& list);  // the same for this item list
constexpr qint64 kMaxMp4Items = 10'000;
constexpr qint64 kMaxMp4TagBytes = qint64(32) << 20;

// The audio sample entry of the first audio track, as the file states it: TagLib 1.13 reports
// no properties for AC-3, E-AC-3, FLAC or Opus, and reads ALAC's from its own box only.
struct TMp4AudioEntry {
  QByteArray Codec;  // the entry's type: "mp4a", "alac", "ac-3", "ec-3", "fLaC", "Opus"
  int Channels = 0, Bits = 0, SampleRate = 0;
  int OutputSampleRate = 0;  // HE-AAC: the rate its SBR extension doubles the core's to
};
TMp4AudioEntry ReadMp4AudioEntry(TFileSource& file);
// The first audio entry of these sample description atoms.
TMp4AudioEntry ReadMp4AudioEntry(TFileSource& file, const std::vector<TMp4Atom>& sampleDescriptions);

// Raises when the media data (the contents of the top-level mdat atoms) of the two files differ.
void CompareMp4Payload(TFileSource& original, TFileSource& copy);

// Where the media data lies: each top-level mdat atom's contents as (position, length).
std::vector<std::pair<qint64, qint64>> Mp4MediaRanges(TFileSource& file);
