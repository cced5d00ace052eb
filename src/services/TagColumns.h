#pragma once

#include <QStringList>
#include <QVariant>

// The browser's tag columns without widgets: their order and captions, and how a click on one
// sorts the files.

enum TTagColumn { TitleColumn, ArtistColumn, AlbumColumn, TrackColumn, YearColumn, GenreColumn, DurationColumn, ProblemsColumn };
constexpr int kTagColumnCount = ProblemsColumn + 1;

// The captions, in the columns' order.
QStringList TagColumnCaptions();

// What a file's cell in the column sorts by: the track as the number before any "/" (0 for none
// or no number, so such files keep their order at the start), the duration as its seconds, any
// other text without regard to case.
QVariant TagColumnSortKey(int column, const QString& text, int durationSecs);
