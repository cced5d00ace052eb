#pragma once

#include "ID3v2Tag.h"
#include "TagItem.h"

#include <QLocale>

// An ID3v2 frame no field shows, as a non-standard item: the frame id, with the description
// where frames of one id are told apart by it ("TXXX:MusicBrainz Album Id", "COMM:iTunNORM"),
// and its content as readable text. Pictures are listed as pictures, not here.
TNsItem ID3FrameItem(const TID3v2Tag& tag, int index, const QLocale& locale);
