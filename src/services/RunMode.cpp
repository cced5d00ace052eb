/*
 * Turns the first command-line argument into a run mode with its track or album number, and picks
 * the catalogue flavour from the program's own name.
 */
#include "RunMode.h"

#include "TextUtilities.h"

#include <QLocale>

int RunMode = BrowseMode, TrackID = 0, AlbumID = 0;

TCommandLine ParseCommandLine(const QString& firstArgument) {
  TCommandLine line;
  line.Argument = QLocale().toUpper(firstArgument);
  line.Part1 = GetStringPart(line.Argument, QStringLiteral(","), 1, true);
  line.Part2 = GetStringPart(line.Argument, QStringLiteral(","), 2, true);
  if (line.Part1 == QLatin1String("ALBUM")) {
    line.AlbumID = line.Part2.toInt();
    if (line.AlbumID > 0) line.RunMode = AlbumMode;
  } else {
    // The whole argument must be a number: "12" opens track 12, while "12,3", zero or text stay in
    // browse mode.
    line.TrackID = line.Argument.toInt();
    if (line.TrackID > 0) line.RunMode = TrackMode;
  }
  return line;
}

TCatalogueFlavour FlavourOf(const QString& programName) {
  if (programName.endsWith(u'V')) return {QStringLiteral("VIZuzur"), QStringLiteral("VIZuzur.exe"), 9240000};
  return {QStringLiteral("DADuzud"), QStringLiteral("DADuzud.exe"), 9000000};
}
