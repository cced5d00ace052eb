/*
 * Tests the ID3v2 tag reader on fixture files and on frames built in memory: load result codes and
 * their texts, version 2.2 identifiers and pictures, unsynchronised and compressed frames, the
 * text encodings of frame data, and the comment, user text and RVA2 parsers. The loader tests go
 * through Load, which keeps the result code and the filled TID3v2Tag together. The content tests
 * skip files: they add frames with AddFrame and set each frame's Stream bytes directly, so only
 * the decoding of frame data is exercised.
 */
#include "ID3v2Tag.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {
// Bundles the code LoadFromFile returned with the tag it filled, so one call serves checks on
// both.
struct Loaded {
  int result;
  TID3v2Tag tag;
};

// The name is resolved through FixturePath; a name with no file behind it still yields a Loaded,
// carrying the opening error that the no-such-file.mp3 row expects.
Loaded Load(const char* fixture) {
  Loaded loaded;
  loaded.result = loaded.tag.LoadFromFile(FixturePath(QString::fromUtf8(fixture)));
  return loaded;
}
}  // namespace

TEST(ID3v2Loader, ResultCodesAndTheirTexts) {
  const struct {
    const char* fixture;
    int result;
  } cases[] = {
      {"tagged-v23.mp3", ID3V2LIBRARY_SUCCESS}, {"id3v22.mp3", ID3V2LIBRARY_SUCCESS},
      {"id3-version-5.mp3", ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION}, {"cbr.mp3", ID3V2LIBRARY_ERROR_NO_TAG_FOUND},
      {"riff-with-id3.wav", ID3V2LIBRARY_SUCCESS}, {"no-such-file.mp3", ID3V2LIBRARY_ERROR_OPENING_FILE},
  };
  // The fixture name goes into each failure message so the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(Load(c.fixture).result, c.result) << c.fixture;
  // ID3v2ErrorText takes plain integers; a code with no text of its own, such as 42, gets the
  // unknown-error message.
  EXPECT_EQ(ID3v2ErrorText(8), QLatin1String("Error: not supported ID3v2 version."));
  EXPECT_EQ(ID3v2ErrorText(1), QLatin1String("No ID3v2 tag found."));
  EXPECT_EQ(ID3v2ErrorText(42), QLatin1String("Unknown error code."));
  // The WAV fixture holds its ID3 tag inside the RIFF container, and the title must be read from
  // there.
  EXPECT_EQ(Load("riff-with-id3.wav").tag.GetUnicodeText(QStringLiteral("TIT2")), QLatin1String("In RIFF"));
}

TEST(ID3v2Loader, Version22IdentifiersAndPictureAreConverted) {
  const Loaded loaded = Load("id3v22.mp3");
  const TID3v2Tag& tag = loaded.tag;
  EXPECT_EQ(tag.GetUnicodeText(QStringLiteral("TIT2")), QLatin1String("Old title"));
  EXPECT_EQ(tag.GetUnicodeText(QStringLiteral("TPE1")), QLatin1String("Me"));
  // FrameExists returns a frame index, negative when absent, so the 2.2 comment has to be found
  // under its four-letter identifier.
  EXPECT_GE(tag.FrameExists(QStringLiteral("COMM")), 0);
  QByteArray picture;
  QString mime, description;
  int type = 0;
  // The APIC index is passed straight from FrameExists; the ASSERT ends the test here if the
  // picture does not decode, before its outputs are compared.
  ASSERT_TRUE(tag.GetUnicodeCoverPictureStream(tag.FrameExists(QStringLiteral("APIC")), picture, mime, description, type));
  EXPECT_EQ(mime, QLatin1String("image/jpeg"));
  EXPECT_EQ(description, QLatin1String("front"));
  EXPECT_EQ(type, 3);
  // The picture bytes must match the separate cover.jpg fixture exactly.
  EXPECT_EQ(picture, ReadAll(FixturePath(QStringLiteral("cover.jpg"))));
  EXPECT_EQ(tag.FrameCount(), 4);  // the padding ends the list
}

TEST(ID3v2Loader, UnsynchronisedAndCompressedFramesAreDecoded) {
  // The title must keep its non-ASCII characters once unsynchronisation is undone.
  EXPECT_EQ(Load("id3v23-unsync.mp3").tag.GetUnicodeText(QStringLiteral("TIT2")), QStringLiteral("ÿà sync ÿ"));
  const Loaded v24 = Load("id3v24-frames.mp3");
  EXPECT_EQ(v24.tag.GetUnicodeText(QStringLiteral("TIT2")), QLatin1String("Compressed title"));
  EXPECT_EQ(v24.tag.GetUnicodeText(QStringLiteral("TPE1")), QStringLiteral("ÿàrtist"));
  const int empty = v24.tag.FrameExists(QStringLiteral("TALB"));  // size 0: kept, no data
  ASSERT_GE(empty, 0);
  // Converting the index to size_t is valid only because the ASSERT above has ruled out a negative
  // result.
  EXPECT_TRUE(v24.tag.Frames[size_t(empty)].Stream.isEmpty());
  EXPECT_EQ(v24.tag.GetUnicodeText(QStringLiteral("TCON")), QLatin1String("Jazz"));  // read on after it
  const Loaded falseFlag = Load("false-extended-header.mp3");
  // For this fixture ExtendedHeader must stay false, and the title frame after the header must
  // still be read.
  EXPECT_FALSE(falseFlag.tag.ExtendedHeader);
  EXPECT_EQ(falseFlag.tag.GetUnicodeText(QStringLiteral("TIT2")), QLatin1String("Plain"));
}

TEST(ID3v2Content, EncodingsMarksAndLineBreaks) {
  TID3v2Tag tag;
  const auto add = [&](const char* id, const QByteArray& data) {
    // Each call appends one frame, sets its raw Stream and returns FrameCount() - 1, so every
    // lookup reads the frame just added.
    tag.Frames[size_t(tag.AddFrame(MakeFrameID(id)))].Stream = data;
    return tag.FrameCount() - 1;
  };
  const struct {
    QByteArray data;
    const char* text;
  } texts[] = {
      {QByteArray("\x00" "2010\x00", 6), "2010"},
      {QByteArray("\x00Rock\x00Pop", 9), "Rock\r\nPop"},
      {QByteArray("A plain text"), "A plain text"},  // no encoding byte
      {QByteArray("\x01\xfe\xff\x00H\x00i", 7), "Hi"},
      {QByteArray("\x01\xff\xfeH\x00i\x00", 7), "Hi"},
      {QByteArray("\x01H\x00i\x00", 5), ""},  // no mark
      {QByteArray("\x02\x00H\x00i", 5), "Hi"},
      {QByteArray("\x03\xc3\xbc\x00", 4), "ü"},
      {QByteArray("\x03", 1), ""},
  };
  // The rows show that zero-separated values become CR LF lines, that UTF-16 decodes with either
  // byte order mark, and that UTF-16 without a mark, like a lone encoding byte, gives empty text.
  for (const auto& c : texts)
    EXPECT_EQ(tag.GetUnicodeText(add("TIT2", c.data)), QString::fromUtf8(c.text)) << c.data.toHex().constData();

  QByteArray language;
  QString description;
  const int comment = add("COMM", QByteArray("\x01" "eng\xff\xfe\x00\x00\xff\xfeH\x00i\x00", 14));
  // The text is the return value; the language and the empty description come back through the
  // reference arguments.
  EXPECT_EQ(tag.GetUnicodeComment(comment, language, description), QLatin1String("Hi"));
  EXPECT_EQ(language, QByteArray("eng"));
  EXPECT_TRUE(description.isEmpty());
  const int user = add("TXXX", QByteArray("\x03replaygain_track_gain\x00-6.54 dB", 31));
  // In TXXX the part before the zero byte is the description, and the rest is the value.
  EXPECT_EQ(tag.GetUnicodeUserDefinedTextInformation(user, description), QLatin1String("-6.54 dB"));
  EXPECT_EQ(description, QLatin1String("replaygain_track_gain"));
  // Index 99 lies past every frame added here.
  EXPECT_TRUE(tag.GetUnicodeText(99).isEmpty());  // a bad index gives nothing
}

TEST(ID3v2Content, RelativeVolumeOfTheMasterChannel) {
  const struct {
    QByteArray data;
    bool found;
    const char* identification;
    double gain, peak;
  } cases[] = {
      {QByteArray("track\x00\x01\xf2\xec\x10\x7e\x92", 12), true, "track", -3348 / 512.0, 32402 / 32768.0},
      {QByteArray("album\x00\x01\x01\x00\x00", 10), true, "album", 0.5, -1},  // no peak bits
      {QByteArray("album\x00\x02\x00\x10\x08\x80\x01\x00\x00\x00", 15), true, "album", 0, -1},  // front right, then master
      {QByteArray("album\x00\x01\x00\x00\x04\x0f", 11), true, "album", 0, 1.875},  // 4 bits in one byte
      {QByteArray("track\x00\x02\x00\x10\x08\x80", 11), false, "track", 0, -1},  // no master volume
      {QByteArray("track\x00\x01\xf2", 8), false, "track", 0, -1},  // cut in the gain
      {QByteArray("track\x00\x01\xf2\xec\x20\x7e\x92", 12), false, "track", 0, -1},  // peak past the frame
      {QByteArray("track\x00\x01\xf2\xec\xff", 10), false, "track", 0, -1},  // 255 bits, none there
      {QByteArray("track", 5), false, "track", 0, -1},
      {QByteArray(), false, "", 0, -1},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh tag whose only frame, the RVA2 one, sits at index 0.
    TID3v2Tag tag;
    tag.Frames[size_t(tag.AddFrame(MakeFrameID("RVA2")))].Stream = c.data;
    QString identification;
    // Both outputs start at 99 so a wrong write is visible; rows that are not found skip the gain
    // and peak checks, but their identification is still compared, so it is filled in before the
    // volume parsing fails.
    double gain = 99, peak = 99;
    EXPECT_EQ(tag.GetRelativeVolume(0, identification, gain, peak), c.found) << c.data.toHex().constData();
    EXPECT_EQ(identification, QLatin1String(c.identification)) << c.data.toHex().constData();
    if (!c.found) continue;
    // The expected values express the master gain as a signed 16-bit value over 512 and the peak
    // as a value over 32768, with -1 where no peak is stored.
    EXPECT_DOUBLE_EQ(gain, c.gain) << c.data.toHex().constData();
    EXPECT_DOUBLE_EQ(peak, c.peak) << c.data.toHex().constData();
  }
  QString identification;
  double gain = 0, peak = 0;
  EXPECT_FALSE(TID3v2Tag().GetRelativeVolume(3, identification, gain, peak));  // a bad index
}
