// The library's ID3 writing family: the frames loaded by the analysis are changed by the set,
// delete and add calls and rendered as ID3v2.3 or ID3v2.4 by the save, which writes through
// the save protocol, with a changed ID3v1 block in the same rewrite; the removal of every tag at once.
#include "AudioGenie3.h"
#include "EngineError.h"
#include "FileReader.h"
#include "SafeRewrite.h"
#include "UnitRoutines.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr int ErrorWriting = 3;
constexpr int ErrorPicture = 4;
constexpr qint64 kMaxTag = (1 << 28) - 1;  // what a synchsafe size can say

QString IdText(quint32 frameId) {
  const char id[5] = {char(frameId >> 24), char(frameId >> 16), char(frameId >> 8), char(frameId), 0};
  return QString::fromLatin1(id);
}

void AppendSyncSafe(QByteArray& out, quint32 value) {
  out.append(char((value >> 21) & 0x7F)).append(char((value >> 14) & 0x7F));
  out.append(char((value >> 7) & 0x7F)).append(char(value & 0x7F));
}

bool FitsLatin1(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
}

// A string in the frame's encoding with its terminator: 0 Latin-1, 1 UTF-16 with mark.
QByteArray Encoded(const QString& text, int encoding, bool terminated) {
  QByteArray out;
  if (encoding == 0) {
    out = text.toLatin1();
    if (terminated) out.append('\0');
    return out;
  }
  out.append("\xFF\xFE", 2);
  for (const QChar c : text) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  if (terminated) out.append("\0\0", 2);
  return out;
}

// Several values, each in the encoding with its own byte order mark, separated by terminators.
QByteArray EncodedValues(const QStringList& values, int encoding) {
  QByteArray out;
  for (qsizetype i = 0; i < values.size(); ++i) out.append(Encoded(values[i], encoding, i + 1 < values.size()));
  return out;
}

// Frames that only one of the two versions knows, renamed or left out when rendering.
QString RenderedId(const QString& id, int version) {
  if (version == 4) {
    if (id == QLatin1String("TORY")) return QStringLiteral("TDOR");
    if (id == QLatin1String("IPLS")) return QStringLiteral("TIPL");
    for (const char* gone : {"TYER", "TDAT", "TIME", "TRDA", "TSIZ"})
      if (id == QLatin1String(gone)) return {};
  } else {
    if (id == QLatin1String("TDOR")) return QStringLiteral("TORY");
    if (id == QLatin1String("TIPL")) return QStringLiteral("IPLS");
    for (const char* gone : {"TDRC", "TDRL", "TDTG", "TDEN", "TMCL", "TSST", "TMOO", "TPRO"})
      if (id == QLatin1String(gone)) return {};
  }
  return id;
}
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
  ClearError();
  FWriteVersion = format == 3 ? 4 : 3;
  FWriteUnicode = encoding != 0;
}

bool TAudioGenie3::ID3V2SetTextFrameW(quint32 frameId, const QString& text) {
  return ID3V2SetTextValuesW(frameId, text.isEmpty() ? QStringList() : QStringList{text});
}

bool TAudioGenie3::ID3V2SetTextValuesW(quint32 frameId, const QStringList& values) {
  ClearError();
  const QString id = IdText(frameId);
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
  ClearError();
  const QString id = IdText(frameId);
  std::erase_if(FTag.Frames, [&](const TID3v2Frame& frame) { return FrameIDEquals(frame.ID, id); });
  return true;
}

QByteArray TAudioGenie3::ContentData(const QByteArray& language, const QString& description, const QString& text) const {
  const int encoding = (!FWriteUnicode && FitsLatin1(description + text)) ? 0 : 1;
  return char(encoding) + language.leftJustified(3, ' ', true) + Encoded(description, encoding, true) +
         Encoded(text, encoding, false);
}

QByteArray TAudioGenie3::UserTextData(const QString& description, const QString& text) const {
  const int encoding = (!FWriteUnicode && FitsLatin1(description + text)) ? 0 : 1;
  return char(encoding) + Encoded(description, encoding, true) + Encoded(text, encoding, false);
}

bool TAudioGenie3::ID3V2AddCommentW(const QString& language, const QString& description, const QString& text) {
  ClearError();
  AddFrame("COMM", ContentData(language.toLatin1(), description, text));
  return true;
}

bool TAudioGenie3::ID3V2AddLyricW(const QString& language, const QString& description, const QString& text) {
  ClearError();
  AddFrame("USLT", ContentData(language.toLatin1(), description, text));
  return true;
}

bool TAudioGenie3::ID3V2AddUserTextW(const QString& description, const QString& text) {
  ClearError();
  AddFrame("TXXX", UserTextData(description, text));
  return true;
}

int TAudioGenie3::FindDescribedFrame(quint32 frameId, const QByteArray* language, const QString& description) const {
  const QString id = IdText(frameId);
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
  ClearError();
  const int index = FindDescribedFrame(frameId, &language, description);
  ReplaceFrame(index, IdText(frameId).toLatin1().constData(),
               text.isEmpty() ? QByteArray() : ContentData(language, description, text));
  return true;
}

bool TAudioGenie3::ID3V2SetUserTextW(const QString& description, const QString& text) {
  ClearError();
  const int index = FindDescribedFrame(FrameCode("TXXX"), nullptr, description);
  QString stored = description;  // an existing frame keeps its description's spelling
  if (index >= 0) FTag.GetUnicodeUserDefinedTextInformation(index, stored);
  ReplaceFrame(index, "TXXX", text.isEmpty() ? QByteArray() : UserTextData(stored, text));
  return true;
}

bool TAudioGenie3::ID3V2AddPictureFileW(const QString& fileName, const QString& description, int pictureType, int) {
  ClearError();
  QByteArray data;
  try {
    data = ReadPictureFile(fileName, kMaxTag / 2);
  } catch (const TEngineError& e) {
    SetError(ErrorPicture, e.Message());
    return false;
  }
  const int encoding = (!FWriteUnicode && FitsLatin1(description)) ? 0 : 1;
  AddFrame("APIC", char(encoding) + MimeTypeFromExt(fileName).toLatin1() + '\0' + char(pictureType) +
                       Encoded(description, encoding, true) + data);
  return true;
}

std::vector<TID3v2Frame> TAudioGenie3::FramesForVersion(int version) const {
  std::vector<TID3v2Frame> frames = FTag.Frames;
  const auto text = [&](const char* id) { return FTag.GetUnicodeText(QLatin1String(id)); };
  const auto add = [&](const char* id, const QString& value) {
    if (value.isEmpty()) return;
    TID3v2Frame frame;
    frame.ID = MakeFrameID(id);
    frame.Stream = '\x01' + Encoded(value, 1, false);
    frame.Size = quint32(frame.Stream.size());
    frames.push_back(frame);
  };
  // The recording time: one TDRC in version 2.4, TYER, TDAT (DDMM) and TIME (HHMM) in 2.3.
  if (version == 3 && FTag.FrameExists(QStringLiteral("TYER")) < 0) {
    const QString time = text("TDRC");
    const auto part = [&](int from, int length) {
      const QString digits = time.mid(from, length);
      return digits.size() == length && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); })
                 ? digits
                 : QString();
    };
    add("TYER", part(0, 4));
    if (!part(5, 2).isEmpty() && !part(8, 2).isEmpty()) add("TDAT", part(8, 2) + part(5, 2));
    if (!part(11, 2).isEmpty() && !part(14, 2).isEmpty()) add("TIME", part(11, 2) + part(14, 2));
  } else if (version == 4 && FTag.FrameExists(QStringLiteral("TDRC")) < 0 && !text("TYER").isEmpty()) {
    const QString date = text("TDAT"), time = text("TIME");
    QString value = text("TYER").left(4);
    if (date.size() == 4) value += u'-' + date.mid(2, 2) + u'-' + date.left(2);
    if (date.size() == 4 && time.size() == 4) value += u'T' + time.left(2) + u':' + time.mid(2, 2);
    add("TDRC", value);
  }
  if (version == 3)
    for (TID3v2Frame& frame : frames) ReencodeForVersion3(frame);
  return frames;
}

// Version 2.3 knows neither UTF-8 nor UTF-16 without a mark: such a frame is written again in
// UTF-16 with its mark, its content unchanged.
void TAudioGenie3::ReencodeForVersion3(TID3v2Frame& frame) const {
  if (!frame.Decoded || frame.Stream.isEmpty() || (frame.Stream.at(0) != 2 && frame.Stream.at(0) != 3)) return;
  const QString id = FrameIDToString(frame.ID);
  TID3v2Tag single;
  single.Frames.push_back(frame);
  const auto values = [](const QString& text) { return EncodedValues(text.split(QStringLiteral("\r\n")), 1); };
  QByteArray data;
  if (id == QLatin1String("TXXX")) {
    QString description;
    const QString value = single.GetUnicodeUserDefinedTextInformation(0, description);
    data = '\x01' + Encoded(description, 1, true) + values(value);
  } else if (id.startsWith(u'T')) {
    data = '\x01' + values(single.GetUnicodeText(0));
  } else if (id == QLatin1String("COMM") || id == QLatin1String("USLT")) {
    QByteArray language;
    QString description;
    const QString value = single.GetUnicodeComment(0, language, description);
    data = '\x01' + language.leftJustified(3, ' ', true) + Encoded(description, 1, true) + Encoded(value, 1, false);
  } else if (id == QLatin1String("APIC")) {
    QByteArray picture;
    QString mime, description;
    int type = 0;
    if (!single.GetUnicodeCoverPictureStream(0, picture, mime, description, type)) return;
    data = '\x01' + mime.toLatin1() + '\0' + char(type) + Encoded(description, 1, true) + picture;
  } else {
    return;  // a frame whose layout is not known here keeps its bytes
  }
  frame = TID3v2Frame{frame.ID};
  frame.Stream = data;
  frame.Size = quint32(data.size());
}

bool TAudioGenie3::ID3V2SaveChangesToFileW(const QString& fileName) {
  ClearError();
  try {
    QByteArray frames;
    FDroppedFrames.clear();
    for (const TID3v2Frame& frame : FramesForVersion(FWriteVersion)) {
      const QString id = RenderedId(FrameIDToString(frame.ID), FWriteVersion);
      if (id.isEmpty()) continue;  // its content went into the frames the version uses
      if (!ValidFrameID(id.toLatin1().constData(), 4)) {  // a version 2.2 frame with no later name
        FDroppedFrames << id;
        continue;
      }
      const QByteArray& data = frame.Stream;
      quint16 flags = 0;
      if (!frame.Decoded) {  // encrypted: only the version it was written for can carry it
        if (FTag.MajorVersion != FWriteVersion) continue;
        flags = frame.Flags;
      }
      frames.append(id.toLatin1());
      if (FWriteVersion == 4)
        AppendSyncSafe(frames, quint32(data.size()));
      else
        AppendBigEndian32(frames, quint32(data.size()));
      frames.append(char(flags >> 8)).append(char(flags)).append(data);
    }
    const qint64 content = 10 + frames.size();
    if (content > kMaxTag) throw TEngineError(QStringLiteral("The ID3v2 tag would be larger than 256 MB"));
    // A changed ID3v1 block is written in the same rewrite, so that a kill leaves the old file or
    // the new one, never a mixture of both tags.
    TFileSource original(fileName);
    const qint64 oldV1 = original.ReadAt(original.Size() - 128, 3) == "TAG" ? 128 : 0;
    const bool newV1 = FID3v1.size() == 128 && (oldV1 == 0 || original.ReadAt(original.Size() - 128, 128) != FID3v1);
    // Fits the old tag: written over it in one write, with the rest as padding.
    const bool inPlace = !newV1 && FID3v2Size >= content && FID3v2Size - content <= FID3v2PaddingSize + 64 * 1024;
    const qint64 padding = inPlace ? FID3v2Size - content : FID3v2PaddingSize;
    QByteArray tag("ID3");
    tag.append(char(FWriteVersion)).append('\0').append('\0');
    AppendSyncSafe(tag, quint32(frames.size() + padding));
    tag.append(frames).append(QByteArray(padding, '\0'));

    if (inPlace) {
      WriteInPlace(fileName, 0, tag);
    } else {
      const qint64 audio = original.Size() - FID3v2Size - (newV1 ? oldV1 : 0);
      TSafeRewrite out(fileName);
      out.Write(tag);
      out.CopyRange(original.File(), FID3v2Size, audio);
      if (newV1) out.Write(FID3v1);
      out.Finish();
      TFile written(out.TempFileName());
      OpenForReading(written);
      if (written.size() != tag.size() + audio + (newV1 ? 128 : 0))
        throw TEngineError(QStringLiteral("the audio of the new file has a different length"));
      CompareRanges(original.File(), FID3v2Size, written, tag.size(), audio, QStringLiteral("the audio of the new file"));
      out.Commit();
    }
    FLeadingTagsSize += tag.size() - FID3v2Size;
    FID3v2Size = tag.size();
    FTag.MajorVersion = quint8(FWriteVersion);
    return true;
  } catch (const TEngineError& e) {
    SetError(ErrorWriting, e.Message());
    return false;
  }
}

void TAudioGenie3::SetID3v1Field(int offset, int length, const QString& text) {
  ClearError();
  if (FID3v1.size() != 128) return;
  QByteArray bytes = text.toLatin1().left(length);
  bytes.append(QByteArray(length - bytes.size(), '\0'));
  FID3v1.replace(offset, length, bytes);
}

void TAudioGenie3::ID3V1SetTrackW(const QString& text) {
  ClearError();
  if (FID3v1.size() != 128) return;
  // ID3v1.1: a zero byte ends the comment and the next one holds the track.
  const int track = ExtractField(text, QStringLiteral("/"), 1, true).toInt();
  FID3v1[125] = '\0';
  FID3v1[126] = char(std::clamp(track, 0, 255));
}

bool TAudioGenie3::RemoveAllTagsFromFileW(const QString& fileName, bool ape) {
  ClearError();
  try {
    TFileSource original(fileName);
    const qint64 audioEnd = original.Size() - (ape ? FAPESize : 0) - FID3v1.size();
    const qint64 audioStart = FLeadingTagsSize;
    if (audioStart == 0) {  // the tags at the end go in one cut
      if (audioEnd < original.Size()) TruncateFile(fileName, audioEnd);
    } else {  // all of them in one rewrite
      TSafeRewrite out(fileName);
      out.CopyRange(original.File(), audioStart, audioEnd - audioStart);
      out.Finish();
      TFile written(out.TempFileName());
      OpenForReading(written);
      CompareRanges(original.File(), audioStart, written, 0, audioEnd - audioStart,
                    QStringLiteral("the audio of the new file"));
      out.Commit();
    }
    FID3v2Size = FLeadingTagsSize = 0;
    if (ape) FAPESize = 0;
    FID3v1.clear();
    FTag.Clear();
    return true;
  } catch (const TEngineError& e) {
    SetError(ErrorWriting, e.Message());
    return false;
  }
}
