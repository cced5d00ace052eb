// The library's ID3 writing family: the frames loaded by the analysis are changed by the set,
// delete and add calls and rendered as ID3v2.3 or ID3v2.4 by the save, which writes through
// the save protocol; the ID3v1 block and the three removals.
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
// Four synchsafe bytes carry 7 bits each, 28 bits in all, so 268435455 bytes is the largest tag
// size the header can state. The save refuses larger tags, and a picture may take at most half of
// it.
constexpr qint64 kMaxTag = (1 << 28) - 1;  // what a synchsafe size can say

// The high byte of frameId is the first character of the four-letter ID.
QString IdText(quint32 frameId) {
  const char id[5] = {char(frameId >> 24), char(frameId >> 16), char(frameId >> 8), char(frameId), 0};
  return QString::fromLatin1(id);
}

// Each byte holds 7 bits with its top bit clear, most significant first; for example, 200 becomes
// 00 00 01 48.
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
  // Encoding 1 is written as UTF-16 little-endian behind the FF FE mark, so "Hi" becomes FF FE 48
  // 00 69 00, and its terminator takes two zero bytes.
  out.append("\xFF\xFE", 2);
  for (const QChar c : text) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  if (terminated) out.append("\0\0", 2);
  return out;
}

// Frames that only one of the two versions knows, renamed or left out when rendering.
QString RenderedId(const QString& id, int version) {
  // An empty result tells the save to leave the frame out; any other ID passes through unchanged.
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

// The result starts with the encoding byte a text frame carries, followed by the text without a
// terminator.
QByteArray TAudioGenie3::EncodedText(const QString& text) const {
  // ANSI where the text fits; a character Latin-1 lacks would be lost, so Unicode then.
  const int encoding = (!FWriteUnicode && FitsLatin1(text)) ? 0 : 1;
  return char(encoding) + Encoded(text, encoding, false);
}

// Appends at the end of the frame list, so added comments, lyrics, user texts and pictures come
// after every loaded frame; Size is the payload length.
void TAudioGenie3::AddFrame(const char* id, const QByteArray& data) {
  TID3v2Frame frame;
  frame.ID = MakeFrameID(id);
  frame.Stream = data;
  frame.Size = quint32(data.size());
  FTag.Frames.push_back(frame);
}

// Only stores the settings, which take effect in later add, set and save calls; FWriteUnicode
// forces encoding 1 even for text that fits Latin-1.
void TAudioGenie3::ID3V2SetFormatAndEncodingW(int format, int encoding) {
  ClearError();
  FWriteVersion = format == 3 ? 4 : 3;
  FWriteUnicode = encoding != 0;
}

bool TAudioGenie3::ID3V2SetTextFrameW(quint32 frameId, const QString& text) {
  ClearError();
  const QString id = IdText(frameId);
  // first is the index of the first frame with this ID, or negative when there is none.
  const int first = FTag.FrameExists(id);
  // An empty text deletes every frame with the ID instead of storing an empty frame.
  if (text.isEmpty()) return ID3V2DeleteAllFramesW(frameId);
  const QByteArray data = EncodedText(text);
  if (first < 0) {
    AddFrame(id.toLatin1().constData(), data);
    return true;
  }
  // The frame keeps its place, so that saving the same fields again changes nothing.
  TID3v2Frame& frame = FTag.Frames[size_t(first)];
  // Rebuilding from the ID alone drops the old frame's other fields, such as its flags, before the
  // new payload goes in.
  frame = TID3v2Frame{frame.ID};
  frame.Stream = data;
  frame.Size = quint32(data.size());
  // Later frames with the same ID are erased from the back, so the indices still to visit stay
  // valid and only the first copy remains.
  for (int i = FTag.FrameCount() - 1; i > first; --i)
    if (FrameIDEquals(FTag.Frames[size_t(i)].ID, id)) FTag.Frames.erase(FTag.Frames.begin() + i);
  return true;
}

bool TAudioGenie3::ID3V2DeleteAllFramesW(quint32 frameId) {
  ClearError();
  const QString id = IdText(frameId);
  // Removing an ID that has no frames still succeeds.
  std::erase_if(FTag.Frames, [&](const TID3v2Frame& frame) { return FrameIDEquals(frame.ID, id); });
  return true;
}

bool TAudioGenie3::ID3V2AddCommentW(const QString& language, const QString& description, const QString& text) {
  ClearError();
  // One encoding covers both description and text: a single character outside Latin-1 in either
  // makes both UTF-16.
  const int encoding = (!FWriteUnicode && FitsLatin1(description + text)) ? 0 : 1;
  // The language is cut or padded with spaces to exactly three bytes, e.g. "en" becomes "en "; the
  // description is terminated, and the text ends the frame.
  AddFrame("COMM", char(encoding) + language.toLatin1().leftJustified(3, ' ', true) +
                       Encoded(description, encoding, true) + Encoded(text, encoding, false));
  return true;
}

bool TAudioGenie3::ID3V2AddLyricW(const QString& language, const QString& description, const QString& text) {
  ClearError();
  const int encoding = (!FWriteUnicode && FitsLatin1(description + text)) ? 0 : 1;
  AddFrame("USLT", char(encoding) + language.toLatin1().leftJustified(3, ' ', true) +
                       Encoded(description, encoding, true) + Encoded(text, encoding, false));
  return true;
}

bool TAudioGenie3::ID3V2AddUserTextW(const QString& description, const QString& text) {
  ClearError();
  const int encoding = (!FWriteUnicode && FitsLatin1(description + text)) ? 0 : 1;
  // TXXX has no language field: encoding byte, terminated description, then the value.
  AddFrame("TXXX", char(encoding) + Encoded(description, encoding, true) + Encoded(text, encoding, false));
  return true;
}

bool TAudioGenie3::ID3V2AddPictureFileW(const QString& fileName, const QString& description, int pictureType, int) {
  ClearError();
  QByteArray data;
  try {
    // A read failure becomes error 4 with the reader's message, and nothing is added.
    data = ReadPictureFile(fileName, kMaxTag / 2);
  } catch (const TEngineError& e) {
    SetError(ErrorPicture, e.Message());
    return false;
  }
  const int encoding = (!FWriteUnicode && FitsLatin1(description)) ? 0 : 1;
  // APIC payload: encoding byte, MIME type from the file extension plus a zero byte, picture type
  // byte, terminated description, then the image bytes.
  AddFrame("APIC", char(encoding) + MimeTypeFromExt(fileName).toLatin1() + '\0' + char(pictureType) +
                       Encoded(description, encoding, true) + data);
  return true;
}

bool TAudioGenie3::ID3V2SaveChangesToFileW(const QString& fileName) {
  ClearError();
  try {
    QByteArray frames;
    for (const TID3v2Frame& frame : FTag.Frames) {
      // Frames the target version does not know are renamed, or dropped when RenderedId returns
      // empty; IDs that fail ValidFrameID are dropped too.
      const QString id = RenderedId(FrameIDToString(frame.ID), FWriteVersion);
      if (id.isEmpty() || !ValidFrameID(id.toLatin1().constData(), 4)) continue;
      QByteArray data = frame.Stream;
      quint16 flags = 0;
      if (!frame.Decoded) {  // encrypted: only the version it was written for can carry it
        // An undecoded frame is copied as raw bytes with its own flags, but only when the save
        // keeps the tag's loaded version.
        if (FTag.MajorVersion != FWriteVersion) continue;
        flags = frame.Flags;
      } else if (FWriteVersion == 3 && id.startsWith(u'T') && id != QLatin1String("TXXX") && !data.isEmpty() &&
                 (data.at(0) == 2 || data.at(0) == 3)) {
        // Version 2.3 knows neither UTF-8 nor UTF-16 without a mark.
        TID3v2Tag single;
        // The frame is decoded through a one-frame tag. Its line breaks become zero bytes, the
        // separator between multiple values, and the whole is rewritten as encoding 1.
        single.Frames.push_back(frame);
        data = '\x01' + Encoded(single.GetUnicodeText(0).replace(QStringLiteral("\r\n"), QString(QChar(0))), 1, false);
      }
      frames.append(id.toLatin1());
      // Version 2.4 states frame sizes synchsafe; version 2.3 uses a plain big-endian number.
      if (FWriteVersion == 4)
        AppendSyncSafe(frames, quint32(data.size()));
      else
        AppendBigEndian32(frames, quint32(data.size()));
      frames.append(char(flags >> 8)).append(char(flags)).append(data);
    }
    // content counts the 10-byte tag header, the same way FID3v2Size counts the old tag.
    const qint64 content = 10 + frames.size();
    if (content > kMaxTag) throw TEngineError(QStringLiteral("The ID3v2 tag would be larger than 256 MB"));
    // Fits the old tag: written over it in one write, with the rest as padding.
    const bool inPlace = FID3v2Size >= content && FID3v2Size - content <= FID3v2PaddingSize + 64 * 1024;
    // In place, the leftover of the old tag becomes padding, as long as it exceeds the old padding
    // by no more than 64 KiB. E.g. an old tag of 4096 bytes, content of 3000 and old padding of
    // 500 leave 1096 bytes of padding. Otherwise the file is rewritten with FID3v2PaddingSize
    // bytes of padding.
    const qint64 padding = inPlace ? FID3v2Size - content : FID3v2PaddingSize;
    QByteArray tag("ID3");
    // The revision byte and the flags byte are both zero.
    tag.append(char(FWriteVersion)).append('\0').append('\0');
    // The header's size excludes its own 10 bytes, so tag.size() equals FID3v2Size when the tag is
    // written in place.
    AppendSyncSafe(tag, quint32(frames.size() + padding));
    tag.append(frames).append(QByteArray(padding, '\0'));

    if (inPlace) {
      WriteInPlace(fileName, 0, tag);
    } else {
      // The new tag goes before a copy of everything after the old tag. The temporary file is then
      // read back and its length and those bytes are compared with the original. Commit runs last,
      // so a failed check throws and the original file stays in place.
      TFileSource original(fileName);
      TSafeRewrite out(fileName);
      out.Write(tag);
      out.CopyRange(original.File(), FID3v2Size, original.Size() - FID3v2Size);
      out.Finish();
      QFile written(out.TempFileName());
      OpenForReading(written);
      if (written.size() - tag.size() != original.Size() - FID3v2Size)
        throw TEngineError(QStringLiteral("the audio of the new file has a different length"));
      CompareRanges(original.File(), FID3v2Size, written, tag.size(), original.Size() - FID3v2Size,
                    QStringLiteral("the audio of the new file"));
      out.Commit();
    }
    // Recording the new size and version lets a second save without a new analysis judge the
    // in-place case against the tag now on disk.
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
  // Each ID3v1 setter does nothing unless a full 128-byte block was loaded.
  if (FID3v1.size() != 128) return;
  // Longer text is cut to the field's length and shorter text is padded with zero bytes, so the
  // block stays 128 bytes.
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
  // The track is held to one byte: 300 becomes 255, and a negative or non-numeric value becomes 0.
  FID3v1[126] = char(std::clamp(track, 0, 255));
}

bool TAudioGenie3::ID3V1SaveChangesToFileW(const QString& fileName) {
  ClearError();
  try {
    TFileSource file(fileName);
    // The block is written only over an ID3v1 tag still at the end of the file, into its last 128
    // bytes.
    if (FID3v1.size() != 128 || file.ReadAt(file.Size() - 128, 3) != "TAG")
      throw TEngineError(QStringLiteral("The file has no ID3v1 tag"));
    WriteInPlace(fileName, file.Size() - 128, FID3v1);
    return true;
  } catch (const TEngineError& e) {
    SetError(ErrorWriting, e.Message());
    return false;
  }
}

bool TAudioGenie3::ID3V1RemoveTagFromFileW(const QString& fileName) {
  ClearError();
  try {
    TFileSource file(fileName);
    // A file without an ID3v1 tag is left as it is and counts as success.
    if (file.ReadAt(file.Size() - 128, 3) != "TAG") return true;
    QFile cut(fileName);
    if (!cut.resize(file.Size() - 128)) throw TEngineError(QStringLiteral("Truncating file - ") + cut.errorString());
    FID3v1.clear();
    return true;
  } catch (const TEngineError& e) {
    SetError(ErrorWriting, e.Message());
    return false;
  }
}

bool TAudioGenie3::ID3V2RemoveTagFromFileW(const QString& fileName) {
  ClearError();
  // The fresh analysis sets FID3v2Size from the file on disk; the call fails only when the
  // analysis returns 0 with an error set.
  if (AUDIOAnalyzeFileW(fileName) == 0 && FLastErrorNumber != 0) return false;
  if (FID3v2Size == 0) return true;
  try {
    TFileSource original(fileName);
    TSafeRewrite out(fileName);
    // The new file is everything after the tag, checked byte for byte before Commit replaces the
    // original.
    out.CopyRange(original.File(), FID3v2Size, original.Size() - FID3v2Size);
    out.Finish();
    QFile written(out.TempFileName());
    OpenForReading(written);
    CompareRanges(original.File(), FID3v2Size, written, 0, original.Size() - FID3v2Size,
                  QStringLiteral("the audio of the new file"));
    out.Commit();
    FID3v2Size = 0;
    FTag.Clear();
    return true;
  } catch (const TEngineError& e) {
    SetError(ErrorWriting, e.Message());
    return false;
  }
}

bool TAudioGenie3::APERemoveTagFromFileW(const QString& fileName) {
  ClearError();
  if (AUDIOAnalyzeFileW(fileName) == 0 && FLastErrorNumber != 0) return false;
  if (FAPESize == 0) return true;
  try {
    TFileSource original(fileName);
    // The APE tag is taken to sit right before the ID3v1 block. E.g. a 10000-byte file with a
    // 128-byte ID3v1 block and a 2000-byte APE tag gives tagStart 7872.
    const qint64 tagStart = original.Size() - FID3v1.size() - FAPESize;
    if (FID3v1.isEmpty()) {
      QFile cut(fileName);
      // Without an ID3v1 block, cutting the file at tagStart removes the tag.
      if (!cut.resize(tagStart)) throw TEngineError(QStringLiteral("Truncating file - ") + cut.errorString());
    } else {  // the ID3v1 block behind the tag stays
      TSafeRewrite out(fileName);
      out.CopyRange(original.File(), 0, tagStart);
      out.Write(FID3v1);
      out.Finish();
      out.Commit();
    }
    FAPESize = 0;
    return true;
  } catch (const TEngineError& e) {
    SetError(ErrorWriting, e.Message());
    return false;
  }
}
