// The library's ID3 writing family: the frames loaded by the analysis are changed by the set,
// delete and add calls and rendered as ID3v2.3 or ID3v2.4 by the save, which writes through
// the save protocol, with a changed ID3v1 block in the same rewrite; the removal of every tag at once.
#include "ApeFamily.h"
#include "AudioGenie3.h"
#include "FrameCodeName.h"
#include "ID3v2Writer.h"
#include "EngineError.h"
#include "FileReader.h"
#include "SafeRewrite.h"
#include "TagBounds.h"
#include "UnitRoutines.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr qint64 kMaxTag = (1 << 28) - 1;  // what a synchsafe size can say

}  // namespace

QByteArray TAudioGenie3::EncodedText(const QStringList& values) const {
  // ANSI where the text fits; a character Latin-1 lacks would be lost, so Unicode then.
  const int encoding = (!FWriteUnicode && FitsLatin1(values.join(QString()))) ? 0 : 1;
  return char(encoding) + EncodedValues(values, encoding);
}

void TAudioGenie3::AddFrame(const char* id, const QByteArray& data) {
  TID3v2Frame frame;
  frame.ID = MakeFrameID(id);
  frame.Stream = data;
  frame.Size = quint32(data.size());
  FTag.Frames.push_back(frame);
}

void TAudioGenie3::ID3V2SetFormatAndEncodingW(int format, int encoding) {
  FWriteVersion = format == 3 ? 4 : 3;
  FWriteUnicode = encoding != 0;
}

bool TAudioGenie3::ID3V2SetTextFrameW(quint32 frameId, const QString& text) {
  return ID3V2SetTextValuesW(frameId, text.isEmpty() ? QStringList() : QStringList{text});
}

bool TAudioGenie3::ID3V2SetTextValuesW(quint32 frameId, const QStringList& values) {
  const QString id = QString::fromLatin1(FrameCodeName(frameId));
  const int first = FTag.FrameExists(id);
  if (values.isEmpty()) return ID3V2DeleteAllFramesW(frameId);
  const QByteArray data = EncodedText(values);
  if (first < 0) {
    AddFrame(id.toLatin1().constData(), data);
    return true;
  }
  // The frame keeps its place, so that saving the same fields again changes nothing.
  TID3v2Frame& frame = FTag.Frames[size_t(first)];
  frame = TID3v2Frame{frame.ID};
  frame.Stream = data;
  frame.Size = quint32(data.size());
  for (int i = FTag.FrameCount() - 1; i > first; --i)
    if (FrameIDEquals(FTag.Frames[size_t(i)].ID, id)) FTag.Frames.erase(FTag.Frames.begin() + i);
  return true;
}

bool TAudioGenie3::ID3V2DeleteAllFramesW(quint32 frameId) {
  const QString id = QString::fromLatin1(FrameCodeName(frameId));
  std::erase_if(FTag.Frames, [&](const TID3v2Frame& frame) { return FrameIDEquals(frame.ID, id); });
  return true;
}

QByteArray TAudioGenie3::ContentData(const QByteArray& language, const QString& description, const QString& text) const {
  const int encoding = (!FWriteUnicode && FitsLatin1(description + text)) ? 0 : 1;
  return char(encoding) + language.leftJustified(3, ' ', true) + EncodedString(description, encoding, true) +
         EncodedString(text, encoding, false);
}

QByteArray TAudioGenie3::UserTextData(const QString& description, const QString& text) const {
  const int encoding = (!FWriteUnicode && FitsLatin1(description + text)) ? 0 : 1;
  return char(encoding) + EncodedString(description, encoding, true) + EncodedString(text, encoding, false);
}

bool TAudioGenie3::ID3V2AddCommentW(const QString& language, const QString& description, const QString& text) {
  AddFrame("COMM", ContentData(language.toLatin1(), description, text));
  return true;
}

bool TAudioGenie3::ID3V2AddLyricW(const QString& language, const QString& description, const QString& text) {
  AddFrame("USLT", ContentData(language.toLatin1(), description, text));
  return true;
}

bool TAudioGenie3::ID3V2AddUserTextW(const QString& description, const QString& text) {
  AddFrame("TXXX", UserTextData(description, text));
  return true;
}

int TAudioGenie3::FindDescribedFrame(quint32 frameId, const QByteArray* language, const QString& description) const {
  const QString id = QString::fromLatin1(FrameCodeName(frameId));
  for (int i = 0; i < FTag.FrameCount(); ++i) {
    if (!FrameIDEquals(FTag.Frames[size_t(i)].ID, id)) continue;
    QByteArray frameLanguage;
    QString frameDescription;
    if (language) {
      FTag.GetUnicodeComment(i, frameLanguage, frameDescription);
      if (frameLanguage != *language) continue;
    } else {
      FTag.GetUnicodeUserDefinedTextInformation(i, frameDescription);
    }
    if (frameDescription.compare(description, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

void TAudioGenie3::ReplaceFrame(int index, const char* id, const QByteArray& data) {
  if (index < 0) {
    if (!data.isEmpty()) AddFrame(id, data);
    return;
  }
  if (data.isEmpty()) {
    FTag.Frames.erase(FTag.Frames.begin() + index);
    return;
  }
  TID3v2Frame& frame = FTag.Frames[size_t(index)];
  frame = TID3v2Frame{frame.ID};
  frame.Stream = data;
  frame.Size = quint32(data.size());
}

bool TAudioGenie3::ID3V2SetContentFrameW(quint32 frameId, const QByteArray& language, const QString& description,
                                         const QString& text) {
  const int index = FindDescribedFrame(frameId, &language, description);
  ReplaceFrame(index, FrameCodeName(frameId).constData(),
               text.isEmpty() ? QByteArray() : ContentData(language, description, text));
  return true;
}

bool TAudioGenie3::ID3V2SetUserTextW(const QString& description, const QString& text) {
  const int index = FindDescribedFrame(FrameCode("TXXX"), nullptr, description);
  QString stored = description;  // an existing frame keeps its description's spelling
  if (index >= 0) FTag.GetUnicodeUserDefinedTextInformation(index, stored);
  ReplaceFrame(index, "TXXX", text.isEmpty() ? QByteArray() : UserTextData(stored, text));
  return true;
}

void TAudioGenie3::ID3V2AddPictureFileW(const QString& fileName, const QString& description, int pictureType) {
  const QByteArray data = ReadPictureFile(fileName, kMaxTag / 2);
  const int encoding = (!FWriteUnicode && FitsLatin1(description)) ? 0 : 1;
  AddFrame("APIC", char(encoding) + MimeTypeFromExt(fileName).toLatin1() + '\0' + char(pictureType) +
                       EncodedString(description, encoding, true) + data);
}

void TAudioGenie3::ID3V2DeletePicturesW(int pictureType) {
  for (int i = FTag.FrameCount() - 1; i >= 0; --i) {
    QString mime, description;
    int type = -1;
    if (FrameIDEquals(FTag.Frames[size_t(i)].ID, QStringLiteral("APIC")) &&
        FTag.GetUnicodeCoverPictureInfo(i, mime, description, type) && type == pictureType)
      FTag.Frames.erase(FTag.Frames.begin() + i);
  }
}

void TAudioGenie3::ID3V2DeleteFrameAtW(int index) {
  if (index >= 0 && index < FTag.FrameCount()) FTag.Frames.erase(FTag.Frames.begin() + index);
}

void TAudioGenie3::APESetTrailingTagW(qint64 tagStart, const QByteArray& tag) {
  if (tagStart < FLeadingTagsSize || tagStart > FFileSize - FID3v1.size())
    throw TEngineError(QStringLiteral("The APEv2 tag does not lie behind the audio; nothing written"));
  FNewTrailingTag = TTrailingTag{tagStart, tag};
}

namespace {
// What makes a frame the same item as another: its ID, and for the frames a tag holds several of,
// their description, language or picture type; any other frame only by its bytes.
QString FrameKey(const TID3v2Tag& tag, int index) {
  const TID3v2Frame& frame = tag.Frames[size_t(index)];
  const QString id = FrameIDToString(frame.ID);
  QByteArray language;
  QString description, mime;
  int type = 0;
  if (id == QLatin1String("TXXX")) tag.GetUnicodeUserDefinedTextInformation(index, description);
  else if (id == QLatin1String("WXXX")) tag.GetUnicodeURL(index, description);
  else if (id == QLatin1String("COMM")) tag.GetUnicodeComment(index, language, description);
  else if (id == QLatin1String("USLT")) tag.GetUnicodeLyrics(index, language, description);
  else if (id == QLatin1String("APIC") && tag.GetUnicodeCoverPictureInfo(index, mime, description, type)) description = QString::number(type);
  else if (!id.startsWith(u'T') && !id.startsWith(u'W')) description = QString::fromLatin1(frame.Stream.toBase64());
  return id + u'\n' + QString::fromLatin1(language) + u'\n' + description.toCaseFolded();
}
}  // namespace

void TAudioGenie3::ID3V2MergeLeadingTagsW(TFileSource& file) {
  QStringList held;
  for (int i = 0; i < FTag.FrameCount(); ++i) held << FrameKey(FTag, i);
  for (qint64 pos = FID3v2Size, size = 0; pos < FLeadingTagsSize; pos += size) {
    const QByteArray head = file.ReadAt(pos, 10);  // the analysis found a whole tag here
    if (head.size() != 10) break;
    size = 10 + DecodeSyncSafe(reinterpret_cast<const uchar*>(head.constData() + 6), 4) + ((head.at(5) & 0x10) ? 10 : 0);
    TagBounds::CheckSize(size, TagBounds::kMaxTagBytes, QStringLiteral("The ID3v2 tag at byte %1").arg(pos));
    TID3v2Tag later;
    if (!file.Device().seek(pos) || later.LoadFromStream(file.Device()) != ID3V2LIBRARY_SUCCESS)
      throw TEngineError(QStringLiteral("The ID3v2 tag at byte %1 cannot be read; nothing merged").arg(pos));
    CheckID3Frames(later);
    // Frames of another version's layout would be written as this one's: only 2.3 and 2.4 mix.
    if (later.MajorVersion != FTag.MajorVersion && (later.MajorVersion < 3 || FTag.MajorVersion < 3))
      throw TEngineError(QStringLiteral("The ID3v2 tags are of versions 2.%1 and 2.%2; nothing merged")
                             .arg(FTag.MajorVersion).arg(later.MajorVersion));
    for (int i = 0; i < later.FrameCount(); ++i)
      if (const QString key = FrameKey(later, i); !held.contains(key)) {
        held << key;
        FTag.Frames.push_back(later.Frames[size_t(i)]);
      }
  }
  FDropLeadingTags = true;
}

void TAudioGenie3::ID3V2SaveChangesToFileW(TWriteTarget& file) {
  const TRenderedFrames rendered = RenderID3v2Frames(FTag, FWriteVersion);
  FDroppedFrames = rendered.Dropped;
  const QByteArray& frames = rendered.Bytes;
  const qint64 content = 10 + frames.size();
  if (content > kMaxTag) throw TEngineError(QStringLiteral("The ID3v2 tag would be larger than 256 MB"));
  // A changed ID3v1 block or APEv2 tag is written in the same rewrite, so that a kill leaves the
  // old file or the new one, never a mixture of the tags.
  TFileSource& original = file.Source();
  const qint64 oldV1 = original.ReadAt(original.Size() - 128, 3) == "TAG" ? 128 : 0;
  const bool newV1 = FID3v1.size() == 128 && (oldV1 == 0 || original.ReadAt(original.Size() - 128, 128) != FID3v1);
  // Fits the old tag: written over it in one write, with the rest as padding. More padding than a
  // save leaves is kept too, up to a hundredth of the file: rewriting a long file to give back a
  // little padding costs far more than the padding.
  const qint64 keepable = FID3v2PaddingSize + std::max<qint64>(64 * 1024, original.Size() / 100);
  const bool inPlace =
      !newV1 && !FNewTrailingTag && !FDropLeadingTags && FID3v2Size >= content && FID3v2Size - content <= keepable;
  const qint64 padding = inPlace ? FID3v2Size - content : FID3v2PaddingSize;
  TagBounds::CheckSize(content + padding, TagBounds::kMaxTagBytes, QStringLiteral("The new ID3v2 tag"));
  QByteArray tag = ID3v2Header(FWriteVersion, quint32(frames.size() + padding));
  tag.append(frames).append(QByteArray(padding, '\0'));

  if (inPlace) {
    file.WriteAt(0, tag);
  } else {
    // Tags dropped by a merge: the audio alone is copied behind the new tag. Behind the kept
    // bytes: a new APEv2 tag and the ID3v1 block, or a changed ID3v1 block alone.
    const qint64 audioStart = FDropLeadingTags ? FLeadingTagsSize : FID3v2Size;
    const QByteArray tail = FNewTrailingTag ? FNewTrailingTag->Bytes + FID3v1 : newV1 ? FID3v1 : QByteArray();
    const qint64 keptEnd = FNewTrailingTag ? FNewTrailingTag->Start : original.Size() - (newV1 ? oldV1 : 0);
    const qint64 audio = keptEnd - audioStart;
    TSafeRewrite out(file);
    out.Write(tag);
    // Compared as it is copied; its place and the file's length below prove the rest.
    const qint64 audioAt = out.CopyRangeChecked(original, audioStart, audio);
    out.Write(tail);
    out.Finish();
    TFileSource& written = out.Source();
    if (audioAt != tag.size() || written.Size() != tag.size() + audio + tail.size())
      throw TEngineError(QStringLiteral("the audio of the new file has a different length"));
    out.Commit();
    if (FNewTrailingTag) {
      const qint64 audioEnd = FFileSize - FAPESize - FID3v1.size();  // an ID3v1 block in front of the tag stays
      FAPESize = FNewTrailingTag->Bytes.isEmpty() ? 0 : FNewTrailingTag->Start - audioEnd + FNewTrailingTag->Bytes.size();
    }
    FFileSize = written.Size();
  }
  FNewTrailingTag.reset();
  if (std::exchange(FDropLeadingTags, false)) {
    FLeadingTagsSize = FID3v2Size;
    FLeadingTagCount = 1;
  }
  FLeadingTagsSize += tag.size() - FID3v2Size;
  FID3v2Size = tag.size();
  FTag.MajorVersion = quint8(FWriteVersion);
}

void TAudioGenie3::SetID3v1Field(int offset, int length, const QString& text) {
  if (FID3v1.size() != 128) return;
  QByteArray bytes = text.toLatin1().left(length);
  bytes.append(QByteArray(length - bytes.size(), '\0'));
  FID3v1.replace(offset, length, bytes);
}

void TAudioGenie3::ID3V1SetTrackW(const QString& text) {
  if (FID3v1.size() != 128) return;
  // ID3v1.1: a zero byte ends the comment and the next one holds the track.
  const int track = ExtractField(text, QStringLiteral("/"), 1, true).toInt();
  FID3v1[125] = '\0';
  FID3v1[126] = char(std::clamp(track, 0, 255));
}

void TAudioGenie3::RemoveAllTagsFromFileW(TWriteTarget& file, bool ape) {
  TFileSource& original = file.Source();
  const qint64 audioEnd = original.Size() - (ape ? FAPESize : 0) - FID3v1.size();
  const qint64 audioStart = FLeadingTagsSize;
  if (audioEnd < original.Size()) CheckCutLeavesNoTag(original, audioEnd);
  if (audioStart == 0) {  // the tags at the end go in one cut
    if (audioEnd < original.Size()) file.CutAt(audioEnd);
  } else {  // all of them in one rewrite
    TSafeRewrite out(file);
    out.CopyRange(original, audioStart, audioEnd - audioStart);
    out.Finish();
    TFileSource& written = out.Source();
    CompareRanges(original, audioStart, written, 0, audioEnd - audioStart,
                  QStringLiteral("the audio of the new file"));
    if (StartsLikeContainer(written))
      throw TEngineError(QStringLiteral("Once the tags are gone the audio's first bytes would read as another format; "
                                        "nothing removed"));
    out.Commit();
  }
  FID3v2Size = FLeadingTagsSize = 0;
  FLeadingTagCount = 0;
  if (ape) FAPESize = 0;
  FID3v1.clear();
  FTag.Clear();
}
