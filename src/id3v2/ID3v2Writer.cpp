// Writing ID3v2 beside the reader: frame texts in an encoding, and a loaded tag rendered as 2.3 or 2.4.
#include "ID3v2Writer.h"

#include <QtEndian>
#include <algorithm>

namespace {
void AppendSyncSafe(QByteArray& out, quint32 value) {
  out.append(char((value >> 21) & 0x7F)).append(char((value >> 14) & 0x7F));
  out.append(char((value >> 7) & 0x7F)).append(char(value & 0x7F));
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

// Version 2.3 knows neither UTF-8 nor UTF-16 without a mark: such a frame is written again in
// UTF-16 with its mark, its content unchanged.
void ReencodeForVersion3(TID3v2Frame& frame) {
  if (!frame.Decoded || frame.Stream.isEmpty() || (frame.Stream.at(0) != 2 && frame.Stream.at(0) != 3)) return;
  const QString id = FrameIDToString(frame.ID);
  TID3v2Tag single;
  single.Frames.push_back(frame);
  const auto values = [](const QString& text) { return EncodedValues(text.split(QStringLiteral("\r\n")), 1); };
  QByteArray data;
  if (id == QLatin1String("TXXX")) {
    QString description;
    const QString value = single.GetUnicodeUserDefinedTextInformation(0, description);
    data = '\x01' + EncodedString(description, 1, true) + values(value);
  } else if (id.startsWith(u'T')) {
    data = '\x01' + values(single.GetUnicodeText(0));
  } else if (id == QLatin1String("COMM") || id == QLatin1String("USLT")) {
    QByteArray language;
    QString description;
    const QString value = single.GetUnicodeComment(0, language, description);
    data = '\x01' + language.leftJustified(3, ' ', true) + EncodedString(description, 1, true) +
           EncodedString(value, 1, false);
  } else if (id == QLatin1String("APIC")) {
    QByteArray picture;
    QString mime, description;
    int type = 0;
    if (!single.GetUnicodeCoverPictureStream(0, picture, mime, description, type)) return;
    data = '\x01' + mime.toLatin1() + '\0' + char(type) + EncodedString(description, 1, true) + picture;
  } else {
    return;  // a frame whose layout is not known here keeps its bytes
  }
  frame = TID3v2Frame{frame.ID};
  frame.Stream = data;
  frame.Size = quint32(data.size());
}

std::vector<TID3v2Frame> FramesForVersion(const TID3v2Tag& tag, int version) {
  std::vector<TID3v2Frame> frames = tag.Frames;
  const auto text = [&](const char* id) { return tag.GetUnicodeText(QLatin1String(id)); };
  const auto add = [&](const char* id, const QString& value) {
    if (value.isEmpty()) return;
    TID3v2Frame frame;
    frame.ID = MakeFrameID(id);
    frame.Stream = '\x01' + EncodedString(value, 1, false);
    frame.Size = quint32(frame.Stream.size());
    frames.push_back(frame);
  };
  // The recording time: one TDRC in version 2.4, TYER, TDAT (DDMM) and TIME (HHMM) in 2.3.
  if (version == 3 && tag.FrameExists(QStringLiteral("TYER")) < 0) {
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
  } else if (version == 4 && tag.FrameExists(QStringLiteral("TDRC")) < 0 && !text("TYER").isEmpty()) {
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

}  // namespace

bool FitsLatin1(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
}

// A string in the frame's encoding with its terminator: 0 Latin-1, 1 UTF-16 with mark.
QByteArray EncodedString(const QString& text, int encoding, bool terminated) {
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
  for (qsizetype i = 0; i < values.size(); ++i) out.append(EncodedString(values[i], encoding, i + 1 < values.size()));
  return out;
}


TRenderedFrames RenderID3v2Frames(const TID3v2Tag& tag, int version) {
  TRenderedFrames rendered;
  for (const TID3v2Frame& frame : FramesForVersion(tag, version)) {
    const QString id = RenderedId(FrameIDToString(frame.ID), version);
    if (id.isEmpty()) continue;  // its content went into the frames the version uses
    if (!ValidFrameID(id.toLatin1().constData(), 4)) {  // a version 2.2 frame with no later name
      rendered.Dropped << id;
      continue;
    }
    const QByteArray& data = frame.Stream;
    quint16 flags = 0;
    if (!frame.Decoded) {  // encrypted: only the version it was written for can carry it
      if (tag.MajorVersion != version) continue;
      flags = frame.Flags;
    }
    rendered.Bytes.append(id.toLatin1());
    if (version == 4) {
      AppendSyncSafe(rendered.Bytes, quint32(data.size()));
    } else {
      char size[4];
      qToBigEndian<quint32>(quint32(data.size()), size);
      rendered.Bytes.append(size, 4);
    }
    rendered.Bytes.append(char(flags >> 8)).append(char(flags)).append(data);
  }
  return rendered;
}

QByteArray ID3v2Header(int version, quint32 size) {
  QByteArray header("ID3");
  header.append(char(version)).append('\0').append('\0');
  AppendSyncSafe(header, size);
  return header;
}
