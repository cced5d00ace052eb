/*
 * Reads the pixel size from the first bytes of PNG, GIF, BMP and JPEG images, records pictures in
 * FileInfo::Pictures, and ranks and names picture types. WithPixelSize with a file reads a short
 * head first, and a longer one only when the size was not found. The index that AddPicture returns
 * is what TCoverRef::Item and IsCoverPicture compare against.
 */
#include "PictureList.h"

#include "FileReader.h"
#include "PictureBlock.h"

#include <climits>
#include <cstdlib>
#include <tuple>

namespace {
// The ID3v2 and FLAC picture types, 0 to 20.
const char* const kPictureTypes[] = {
    "Other picture", "File icon", "Other file icon", "Front cover", "Back cover", "Leaflet page", "Media",
    "Lead artist", "Artist", "Conductor", "Band", "Composer", "Lyricist", "Recording location",
    "During recording", "During performance", "Video capture", "Bright coloured fish", "Illustration",
    "Band logo", "Publisher logo"};

// Reads 1 to 4 bytes from at, most significant first; callers check beforehand that the bytes
// exist.
quint32 BigEndian(const QByteArray& bytes, qsizetype at, int length) {
  quint32 value = 0;
  for (int i = 0; i < length; ++i) value = (value << 8) | uchar(bytes.at(at + i));
  return value;
}

quint32 LittleEndian(const QByteArray& bytes, qsizetype at, int length) {
  quint32 value = 0;
  for (int i = length - 1; i >= 0; --i) value = (value << 8) | uchar(bytes.at(at + i));
  return value;
}

// The frame header (SOF0 to SOF15 but DHT, JPG and DAC) gives the size; every segment before it
// is skipped by its length.
std::pair<int, int> JpegPixelSize(const QByteArray& head) {
  // Starts after the two-byte start-of-image marker; each step needs the marker and its two-byte
  // length to lie inside head.
  for (qsizetype at = 2; at + 4 <= head.size();) {
    if (uchar(head.at(at)) != 0xFF) return {};
    const uchar marker = uchar(head.at(at + 1));
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker, hence the step of 2 + length below.
    const qsizetype length = qsizetype(BigEndian(head, at + 2, 2));
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || at + 9 > head.size()) return {};
      // After the length come a precision byte, then the height at at + 5 and the width at at + 7;
      // the pair is returned width first.
      return {int(BigEndian(head, at + 7, 2)), int(BigEndian(head, at + 5, 2))};
    }
    // End of image, start of scan, or a length too short to cover itself: no frame header can be
    // found past these, so the size stays unknown.
    if (length < 2 || marker == 0xD9 || marker == 0xDA) return {};
    at += 2 + length;
  }
  return {};
}
}  // namespace

std::pair<int, int> ImagePixelSize(const QByteArray& head) {
  if (head.startsWith("\x89PNG\r\n\x1a\n") && head.size() >= 24)
    return {int(std::min<quint32>(BigEndian(head, 16, 4), INT_MAX)), int(std::min<quint32>(BigEndian(head, 20, 4), INT_MAX))};
  if (head.startsWith("GIF8") && head.size() >= 10) return {int(LittleEndian(head, 6, 2)), int(LittleEndian(head, 8, 2))};
  if (head.startsWith("BM") && head.size() >= 26) {
    const auto height = qint32(LittleEndian(head, 22, 4));  // negative: stored top-down
    // std::abs(INT_MIN) would overflow, so that height is given as INT_MAX.
    return {int(std::min<quint32>(LittleEndian(head, 18, 4), INT_MAX)), height == INT_MIN ? INT_MAX : std::abs(height)};
  }
  if (head.startsWith("\xFF\xD8")) return JpegPixelSize(head);
  return {};
}

TPictureItem WithPixelSize(TPictureItem picture, const QByteArray& head) {
  std::tie(picture.Width, picture.Height) = ImagePixelSize(head);
  return picture;
}

TPictureItem WithPixelSize(TPictureItem picture, TFileSource& file, qint64 pos) {
  constexpr qint64 kFirstLook = 4096;
  picture = WithPixelSize(picture, file.ReadAt(pos, std::min(picture.Size, kFirstLook)));
  // Width 0 means the head did not give the size: a 100 KiB image is then read again from pos in
  // full, and a larger one up to kPixelHeadBytes.
  if (picture.Width == 0 && picture.Size > kFirstLook)
    picture = WithPixelSize(picture, file.ReadAt(pos, std::min(picture.Size, kPixelHeadBytes)));
  return picture;
}

qsizetype AddPicture(FileInfo& info, const TPictureItem& picture) {
  info.Pictures.append(picture);
  return info.Pictures.size() - 1;
}

bool IsCoverPicture(const FileInfo& info, qsizetype index) {
  return index == info.Cover.Item || info.Pictures.value(index).Type == int(kFrontCoverPicture);
}

int CoverRank(int type) {
  if (type == int(kFrontCoverPicture)) return 3;
  // Type 0 is "Other picture", and negative types come from formats without types; both rank 2.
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
