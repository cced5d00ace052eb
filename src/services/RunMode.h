#pragma once

#include <QString>

// How the program was started: browse mode, or by the catalogue for one track or one album.
enum TRunMode { BrowseMode = 0, TrackMode = 1, AlbumMode = 2 };

struct TCommandLine {
  QString Argument;  // the first argument, upper-cased
  QString Part1, Part2;  // its comma-separated parts, trimmed
  int RunMode = BrowseMode;
  int TrackID = 0;
  int AlbumID = 0;
};

// "" or anything else: browse; a positive number: that track; "ALBUM,<positive number>" in any
// letter case and with blanks around the parts: that album.
TCommandLine ParseCommandLine(const QString& firstArgument);

// The catalogue program the program serves, by its own name: a final capital "V" is VIZUzur.
struct TCatalogueFlavour {
  QString RegistryApplication;  // settings key under "Fnp"
  QString ProcessName;
  qint32 RequiredVersion;
};
TCatalogueFlavour FlavourOf(const QString& programName);

extern int RunMode, TrackID, AlbumID;
