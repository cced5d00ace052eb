#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

class TFileSource;

// TagLib 1.13 writes the usual item list in the order of its map (by name), not the file's: the
// order is taken before the save and given back to the list TagLib wrote.

// Each item of moov/udta/meta/ilst in the file's order, named so that items of one type tell
// apart: the atom type, and for a freeform item ("----") its mean and name atoms too.
std::vector<QByteArray> Mp4ItemOrder(TFileSource& file);

// Puts the items of that list in the copy at `path` in `order`; items it does not name stay
// behind them in the order TagLib gave them. The list keeps its size and place.
void RestoreMp4ItemOrder(const QString& path, const std::vector<QByteArray>& order);
