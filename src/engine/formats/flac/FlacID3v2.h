#pragma once

#include <QByteArray>
#include <QList>

class TAudioFile;
class TFileSource;

// What an ID3v2 tag that another tagger put in front of a FLAC stream holds and the comment
// block lacks, to be written there before the tag goes: FLAC players read only the comment block.
struct TFlacCarriedItems {
  QList<QByteArray> Entries;   // comments as stored ("NAME=value", UTF-8): gains and user texts
  QList<QByteArray> Pictures;  // PICTURE block bodies, where the FLAC stream has no picture
};

// Reads the ID3v2 tag at the start of the file; the fields the comment block leaves empty get
// the tag's values (as if the user had typed them). Raises when the tag cannot be read, since
// removing it then would lose what it holds.
TFlacCarriedItems CarryFlacID3v2Items(TAudioFile& engine, TFileSource& file);
