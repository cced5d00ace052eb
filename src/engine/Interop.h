#pragma once

#include "TagItem.h"

#include <QList>

class TAudioFile;

// What a file holds that players read in different ways: an ID3v1 block that says something else
// than the ID3v2 tag, two tags of one kind, a tag the format's players skip, a field stored twice
// with two values, an Ogg cover in the old COVERART form, a cover too large for car stereos,
// pictures without a front cover. Worked out from what the engine's read found, without reading
// the file again.
QList<TInteropFinding> InteropFindings(const TAudioFile& engine);

// The codes, as `check` prints them.
namespace InteropCode {
inline constexpr char ID3v1Differs[] = "id3v1-differs";
inline constexpr char DuplicateTag[] = "duplicate-tag";
inline constexpr char ExtraTag[] = "extra-tag";
inline constexpr char DuplicateField[] = "duplicate-field";
inline constexpr char LegacyCover[] = "legacy-cover";
inline constexpr char LargeCover[] = "large-cover";
inline constexpr char NoFrontCover[] = "no-front-cover";
}  // namespace InteropCode

// Covers above these are skipped by many car stereos and older players.
inline constexpr qint64 kLargeCoverBytes = 1024 * 1024;
inline constexpr int kLargeCoverPixels = 2000;
