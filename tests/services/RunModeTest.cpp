/*
 * Tests how the single command-line argument selects browse, track or album mode, and how the
 * program name selects the catalogue settings.
 */
#include "RunMode.h"

#include <gtest/gtest.h>

TEST(RunMode, CommandLines) {
  const struct {
    const char* argument;
    int mode, track, album;
  } cases[] = {
      {"", BrowseMode, 0, 0},        {"123", TrackMode, 123, 0},     {"album,17", AlbumMode, 0, 17},
      {" Album , 17 ", AlbumMode, 0, 17}, {"ALBUM,0", BrowseMode, 0, 0}, {"ALBUM,x", BrowseMode, 0, 0},
      {"ALBUM", BrowseMode, 0, 0},   {"-5", BrowseMode, -5, 0},      {"12,5", BrowseMode, 0, 0},
  };
  // An album argument is case-insensitive and trimmed. An id of 0, a non-number or a missing id
  // falls back to browse mode, and "-5" gives browse mode yet keeps -5 as TrackID.
  for (const auto& c : cases) {
    const TCommandLine line = ParseCommandLine(QString::fromUtf8(c.argument));
    EXPECT_EQ(line.RunMode, c.mode) << c.argument;
    EXPECT_EQ(line.TrackID, c.track) << c.argument;
    EXPECT_EQ(line.AlbumID, c.album) << c.argument;
  }
}

TEST(RunMode, FlavourFromTheProgramName) {
  // A final upper-case V picks one set of names and version; any other name gets the other set.
  const TCatalogueFlavour viz = FlavourOf(QStringLiteral("TagwrightV"));
  EXPECT_EQ(viz.RegistryApplication, QLatin1String("VIZuzur"));
  EXPECT_EQ(viz.ProcessName, QLatin1String("VIZuzur.exe"));
  EXPECT_EQ(viz.RequiredVersion, 9240000);
  const TCatalogueFlavour dad = FlavourOf(QStringLiteral("Tagwrightv"));  // a lower-case v is not the flavour
  EXPECT_EQ(dad.RegistryApplication, QLatin1String("DADuzud"));
  EXPECT_EQ(dad.RequiredVersion, 9000000);
}
