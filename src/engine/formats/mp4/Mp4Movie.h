#pragma once

#include "Mp4Atoms.h"

#include <optional>

// What showing an MP4 file takes from its atom tree, in one walk: the stream as TagLib 1.13
// reports it (so that the save path, which reads through TagLib, shows the same figures), the
// sample entry, the media data and where the items lie. Sizes are checked as the save's
// analysis checks them; raises TEngineError.
struct TMp4Movie {
  enum TCodec { Unknown, AAC, ALAC };
  bool Found = false;  // a movie atom; without one the file is no MP4 file
  TCodec Codec = Unknown;
  int LengthMs = 0, BitRate = 0, SampleRate = 0, Channels = 0;
  TMp4AudioEntry Entry;
  qint64 MediaBytes = 0;               // the contents of the top-level mdat atoms
  std::optional<TMp4Atom> ItemList;    // moov/udta/meta/ilst
  bool Keys = false;                   // a keys atom in moov/udta/meta or moov/meta
};
TMp4Movie ReadMp4Movie(TFileSource& file);
