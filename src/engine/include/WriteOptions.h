#pragma once

// How a save writes a tag: the one record of the write options. The CLI fills it from its
// arguments, the services from the program's options and the cover panel (TSaveOptions), and the
// tag item and the engine carry the same flags under the same names, copied from it by
// CopyWriteOptions. A record left as it is made keeps everything the user did not edit.
#define TAGWRIGHT_WRITE_OPTIONS(X)                                                                 \
  X(WriteUnicode) X(WriteFormat) X(ConvertID3Version) X(PreserveTags) X(KeepImage) X(RemoveBefore) \
  X(KeepModificationTime)

struct TWriteOptions {
  bool WriteUnicode = true;
  bool WriteFormat = false;           // ID3v2.4 rather than 2.3, for new tags
  bool ConvertID3Version = false;     // an existing ID3v2.3 or 2.4 tag takes WriteFormat's version too
  bool PreserveTags = true;           // the items no field shows are kept
  bool KeepImage = true;              // without a new cover, every picture stays as stored
  bool RemoveBefore = false;          // the old tag goes in the same rewrite that writes the new one
  bool KeepModificationTime = false;  // for libraries sorted by date
};

// Sets a record's flags of the same names (TTagItem, the engine's TAudioFile).
template <typename Record>
void CopyWriteOptions(const TWriteOptions& options, Record& record) {
#define TW_COPY(name) record.name = options.name;
  TAGWRIGHT_WRITE_OPTIONS(TW_COPY)
#undef TW_COPY
}

// The flags a record of the same names carries.
template <typename Record>
TWriteOptions WriteOptionsOf(const Record& record) {
  TWriteOptions options;
#define TW_COPY(name) options.name = record.name;
  TAGWRIGHT_WRITE_OPTIONS(TW_COPY)
#undef TW_COPY
  return options;
}
