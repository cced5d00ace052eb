// Any bytes as an ID3v2 tag: the loader and every content reader on every frame.
#include "ID3v2Tag.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TID3v2Tag tag;
  tag.LoadFromStream(buffer);
  for (int i = 0; i < tag.FrameCount(); ++i) {
    QByteArray language, picture;
    QString description, mime;
    int type = 0;
    tag.GetUnicodeText(i);
    tag.GetUnicodeComment(i, language, description);
    tag.GetUnicodeUserDefinedTextInformation(i, description);
    tag.GetUnicodeCoverPictureStream(i, picture, mime, description, type);
  }
  return 0;
}
