#pragma once

#include "TagItem.h"

#include <QStringList>

// What a save would remove or convert that the user did not edit, so that the user can say no
// before it happens: one phrase per kind ("the ID3v1 block", "2 other pictures (Back cover,
// Artist)"). `read` is the file as read; `save` is the item about to be saved, with its
// options. Empty when the save changes only what the user changed.
QStringList SaveLosses(const TTagItem& read, const TTagItem& save);

// "Saving will remove: a, b and c" for a non-empty list.
QString SaveLossText(const QStringList& losses);
