#pragma once

#include "TagSlots.h"

#include <QByteArray>
#include <QString>

#pragma pack(push, 1)
struct ID3V1tag {
  char ID[3];
  char Data[125];
};
#pragma pack(pop)
static_assert(sizeof(ID3V1tag) == 128);

struct ID3Tags {
  TTagSlots FieldData;  // what the editor shows: the ID3v2 fields, completed from ID3v1
  TTagSlots FromV2;     // the ID3v2 tag's own: a save rewrites a frame only where the user's value differs
  bool HasComment = false, HasLyrics = false;
  QByteArray CommentLanguage, LyricsLanguage;  // of the frames the comment and lyrics came from
  QString LyricsDesc;
};
