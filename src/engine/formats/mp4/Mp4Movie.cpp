#include "Mp4Movie.h"

#include "FileReader.h"

#include <algorithm>

namespace {
using Atom = TMp4Atom;

// The atoms of one track that the stream figures come from: in its first mdia, the first hdlr
// and mdhd, and the first minf/stbl/stsd.
struct TTrack {
  std::optional<Atom> Handler, MediaHeader, SampleDescription;
};

const Atom* First(const std::vector<Atom>& atoms, const char* type) {
  const auto found = std::find_if(atoms.begin(), atoms.end(), [&](const Atom& atom) { return atom.type == type; });
  return found == atoms.end() ? nullptr : &*found;
}

// A big-endian number of `width` bytes at `offset`, or of the bytes there are when fewer; 0 past the end.
quint64 NumberAt(const QByteArray& data, qsizetype offset, qsizetype width) {
  quint64 value = 0;
  for (qsizetype i = offset; i >= 0 && i < std::min(data.size(), offset + width); ++i) value = (value << 8) | uchar(data[i]);
  return value;
}
uchar ByteAt(const QByteArray& data, qsizetype offset) { return offset < data.size() ? uchar(data[offset]) : 0; }
bool HasAt(const QByteArray& data, qsizetype offset, QByteArrayView text) {
  return data.size() >= offset + text.size() && QByteArrayView(data).sliced(offset, text.size()) == text;
}

// Walks moov/trak/mdia/minf/stbl/stsd; every child list on the way must fit its parent.
void ReadTrack(TFileSource& file, const Atom& trak, TTrack& track, std::vector<Atom>& sampleDescriptions) {
  bool firstMedia = true;
  for (const Atom& mdia : Mp4Children(file, trak)) {
    if (mdia.type != "mdia") continue;
    const std::vector<Atom> media = Mp4Children(file, mdia);
    if (firstMedia) {
      if (const Atom* hdlr = First(media, "hdlr")) track.Handler = *hdlr;
      if (const Atom* mdhd = First(media, "mdhd")) track.MediaHeader = *mdhd;
    }
    bool firstPath = firstMedia;
    for (const Atom& minf : media) {
      if (minf.type != "minf") continue;
      for (const Atom& stbl : Mp4Children(file, minf)) {
        if (stbl.type != "stbl") continue;
        for (const Atom& stsd : Mp4Children(file, stbl)) {
          if (stsd.type != "stsd") continue;
          sampleDescriptions.push_back(stsd);
          if (firstPath) track.SampleDescription = stsd;
          firstPath = false;
        }
        firstPath = false;
      }
      firstPath = false;
    }
    firstMedia = false;
  }
}

// The duration in milliseconds from mdhd, as TagLib rounds it.
int LengthMs(TFileSource& file, const Atom& mdhd) {
  const QByteArray data = file.ReadAt(mdhd.pos, std::min<qint64>(mdhd.size, 44));
  const bool version1 = ByteAt(data, 8) == 1;
  if (mdhd.size < (version1 ? 44 : 32)) return 0;
  const qint64 unit = qint64(NumberAt(data, version1 ? 28 : 20, 4));
  const qint64 length = version1 ? qint64(NumberAt(data, 32, 8)) : qint64(NumberAt(data, 24, 4));
  return unit > 0 && length > 0 ? int(double(length) * 1000.0 / double(unit) + 0.5) : 0;
}

// Codec, channels, rate and bitrate from the sample description, as TagLib reads them: AAC's
// average bitrate from its esds box, ALAC's from its own, else from the media data's size.
void ReadCodec(TFileSource& file, const Atom& stsd, qint64 mediaAtomBytes, TMp4Movie& movie) {
  const QByteArray data = file.ReadAt(stsd.pos, std::min<qint64>(stsd.size, 128));
  const auto fromMedia = [&] { return movie.LengthMs > 0 ? int(mediaAtomBytes * 8 / movie.LengthMs) : 0; };
  if (HasAt(data, 20, "mp4a")) {
    movie.Codec = TMp4Movie::AAC;
    movie.Channels = qint16(NumberAt(data, 40, 2));
    movie.SampleRate = int(quint32(NumberAt(data, 46, 4)));
    if (!HasAt(data, 56, "esds") || ByteAt(data, 64) != 0x03) return;
    qsizetype pos = 65;
    if (HasAt(data, pos, "\x80\x80\x80")) pos += 3;
    pos += 4;
    if (ByteAt(data, pos) != 0x04) return;
    pos += 1;
    if (HasAt(data, pos, "\x80\x80\x80")) pos += 3;
    pos += 10;
    const quint32 average = quint32(NumberAt(data, pos, 4));
    movie.BitRate = average != 0 || movie.LengthMs <= 0 ? int((average + 500u) / 1000.0 + 0.5) : fromMedia();
  } else if (HasAt(data, 20, "alac") && stsd.size == 88 && HasAt(data, 56, "alac")) {
    movie.Codec = TMp4Movie::ALAC;
    movie.Channels = qint8(ByteAt(data, 73));
    movie.BitRate = int(quint32(NumberAt(data, 80, 4)) / 1000.0 + 0.5);
    movie.SampleRate = int(quint32(NumberAt(data, 84, 4)));
    if (movie.BitRate == 0) movie.BitRate = fromMedia();
  }
}

// The stream of the first track whose handler is "soun"; none when a track before it has no handler.
void ReadStream(TFileSource& file, const std::vector<TTrack>& tracks, qint64 mediaAtomBytes, TMp4Movie& movie) {
  for (const TTrack& track : tracks) {
    if (!track.Handler) return;
    if (!HasAt(file.ReadAt(track.Handler->pos, std::min<qint64>(track.Handler->size, 20)), 16, "soun")) continue;
    if (!track.MediaHeader) return;
    movie.LengthMs = LengthMs(file, *track.MediaHeader);
    if (track.SampleDescription) ReadCodec(file, *track.SampleDescription, mediaAtomBytes, movie);
    return;
  }
}

// The item list and whether keys lie beside it, in moov/udta/meta; keys also in moov/meta.
void ReadMetadata(TFileSource& file, const std::vector<Atom>& movieChildren, TMp4Movie& movie) {
  bool firstUserData = true, firstMovieMeta = true;
  for (const Atom& child : movieChildren) {
    if (child.type == "udta") {
      for (const Atom& meta : Mp4Children(file, child)) {
        if (meta.type != "meta") continue;
        const std::vector<Atom> items = Mp4Children(file, meta);
        if (!firstUserData) continue;
        if (const Atom* ilst = First(items, "ilst")) movie.ItemList = *ilst;
        movie.Keys = movie.Keys || First(items, "keys");
        firstUserData = false;
      }
      firstUserData = false;
    } else if (child.type == "meta" && firstMovieMeta) {
      movie.Keys = movie.Keys || First(Mp4Children(file, child), "keys");
      firstMovieMeta = false;
    }
  }
}
}  // namespace

TMp4Movie ReadMp4Movie(TFileSource& file) {
  TMp4Movie movie;
  const std::vector<Atom> top = Mp4TopLevel(file);
  qint64 mediaAtomBytes = 0;  // with their headers, as TagLib counts them
  for (const Atom& atom : top)
    if (atom.type == "mdat") {
      movie.MediaBytes += atom.size - atom.header;
      mediaAtomBytes += atom.size;
    }
  const Atom* moov = First(top, "moov");
  if (!moov) return movie;
  movie.Found = true;
  const std::vector<Atom> children = Mp4Children(file, *moov);
  std::vector<TTrack> tracks;
  std::vector<Atom> sampleDescriptions;
  for (const Atom& trak : children)
    if (trak.type == "trak") ReadTrack(file, trak, tracks.emplace_back(), sampleDescriptions);
  ReadMetadata(file, children, movie);
  if (movie.ItemList) CheckMp4ItemList(file, *movie.ItemList);
  movie.Entry = ReadMp4AudioEntry(file, sampleDescriptions);
  ReadStream(file, tracks, mediaAtomBytes, movie);
  return movie;
}
