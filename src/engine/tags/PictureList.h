#pragma once

#include "FileInfo.h"

#include <utility>

// Every picture a file holds (FileInfo::Pictures), whichever way its format stores them: what
// the non-standard list shows of them and which of them the cover operations touch.

// How much of an image's start the pixel size is looked for in: a JPEG's size follows its
// EXIF and colour profile segments.
constexpr qint64 kPixelHeadBytes = 256 * 1024;
// The width and height a PNG, JPEG, GIF or BMP image's header gives, read from the image's first
// bytes; {0, 0} when they do not say.
std::pair<int, int> ImagePixelSize(const QByteArray& head);
// The picture with the pixel size its first bytes give.
TPictureItem WithPixelSize(TPictureItem picture, const QByteArray& head);
class TFileSource;
// The same for an image stored at pos in a file: its first 4 KiB are read, and more only when
// the size lies further in.
TPictureItem WithPixelSize(TPictureItem picture, TFileSource& file, qint64 pos);

// A picture as found; its index in info.Pictures, which the cover choice (TCoverRef::Item)
// refers to.
qsizetype AddPicture(FileInfo& info, const TPictureItem& picture);

// Whether replacing or removing the cover replaces or removes this picture: every front
// cover, and the picture the cover field shows.
bool IsCoverPicture(const FileInfo& info, qsizetype index);

// How strongly a picture of this type claims the cover field: the front cover (3), then a
// picture of type "Other" or of a format without types (2), which is many a writer's only
// picture, then any other (1). ID3v2 and WMA show none below kOtherPictureRank as the cover.
constexpr int kOtherPictureRank = 2;
int CoverRank(int type);

// The name of a picture type (3 "Front cover"); "Picture" for a format without types.
QString PictureTypeName(int type);

// "name" or "name:description", as the non-standard list names a stored item.
QString DescribedName(const QString& name, const QString& description);
