#include "PictureList.h"

#include "PictureBlock.h"

namespace {
// The ID3v2 and FLAC picture types, 0 to 20.
const char* const kPictureTypes[] = {
    "Other picture", "File icon", "Other file icon", "Front cover", "Back cover", "Leaflet page", "Media",
    "Lead artist", "Artist", "Conductor", "Band", "Composer", "Lyricist", "Recording location",
    "During recording", "During performance", "Video capture", "Bright coloured fish", "Illustration",
    "Band logo", "Publisher logo"};
}  // namespace

qsizetype AddPicture(FileInfo& info, const TPictureItem& picture) {
  info.Pictures.append(picture);
  return info.Pictures.size() - 1;
}

bool IsCoverPicture(const FileInfo& info, qsizetype index) {
  return index == info.Cover.Item || info.Pictures.value(index).Type == int(kFrontCoverPicture);
}

int CoverRank(int type) {
  if (type == int(kFrontCoverPicture)) return 3;
  return type <= 0 ? kOtherPictureRank : 1;
}

QString PictureTypeName(int type) {
  if (type < 0) return QStringLiteral("Picture");
  if (type >= int(std::size(kPictureTypes))) return QStringLiteral("Picture type %1").arg(type);
  return QLatin1String(kPictureTypes[type]);
}

QString DescribedName(const QString& name, const QString& description) {
  return description.isEmpty() ? name : name + u':' + description;
}
