/*
 * Tests how the engine reads FLAC files: stream properties and their display texts, mapping of
 * Vorbis comments onto fields, cover extraction, skipped ID3v2 and APE tags, and how malformed or
 * damaged files are refused or read as far as they go. Each test reads a private copy of a fixture
 * through TAudioFile::ReadFromFile and then checks the public fields it filled. Some tests also
 * call SaveTag, to show that a file read with damage is refused or written back clean. The
 * expected layout values come from the test helper ReadFlacLayout, which parses the metadata chain
 * on its own.
 */
#include "AudioFile.h"
#include "TestFiles.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {
// Keeps the outcome of one read with the ErrorMsg from that moment, so a test can check a
// failure's message after the engine has been used again.
struct ReadResult {
  bool ok;
  QString error;
};

// Reads a copy so the fixture itself is never changed. The TScopedCopy goes out of scope on
// return, so any test that must touch the file afterwards makes its own copy instead.
ReadResult ReadFixture(TAudioFile& engine, const QString& fixture) {
  TScopedCopy copy(fixture);
  const bool ok = engine.ReadFromFile(copy.Path());
  return {ok, engine.ErrorMsg};
}
}  // namespace

TEST(FlacRead, StereoFileGivesPropertiesAndDisplayTexts) {
  TAudioFile engine;
  engine.ReadCover = false;
  ASSERT_TRUE(ReadFixture(engine, QStringLiteral("stereo.flac")).ok) << engine.ErrorMsg.toStdString();
  EXPECT_EQ(engine.AudioType, FLAC);
  EXPECT_EQ(engine.AudioTypeF, QLatin1String("Free Lossless Audio Codec File"));
  EXPECT_EQ(engine.SampleRate, 44100);
  EXPECT_EQ(engine.Channels, 2);
  EXPECT_EQ(engine.BitsPerSample, 16);
  EXPECT_EQ(engine.Samples, 11760);
  // 11760 samples at 44100 Hz is about 0.2667 s, so DurationSecs rounds down to 0 and DurationF
  // shows "0.27 seconds".
  EXPECT_NEAR(engine.Duration, 11760.0 / 44100, 1e-9);
  EXPECT_EQ(engine.DurationSecs, 0);
  EXPECT_EQ(engine.DurationF, QLatin1String(" 0:00 (0.27 seconds)"));
  EXPECT_EQ(engine.ChannelModeF, QLatin1String("Left,right (2)"));
  EXPECT_EQ(engine.SampleRateF, QLatin1String("44100 hz"));
  // 44100 Hz × 2 channels × 16 bits is 1,411,200 bits per second, which matches the expected 1411
  // kbps.
  EXPECT_EQ(engine.BitRate, 1411);
  EXPECT_EQ(engine.BitRateF, QLatin1String("1,411 kbps"));
  EXPECT_EQ(engine.VersionF, QLatin1String("Bps (16) Samples (11,760)"));
  EXPECT_EQ(engine.BitsPerSampleF, QLatin1String("16 bits"));
  EXPECT_EQ(engine.SamplesF, QLatin1String("11,760"));
  // Built with the default QLocale because this test sets no Locale on the engine, so the group
  // separator follows the test machine.
  EXPECT_EQ(engine.FileSizeF, QStringLiteral("%1 bytes").arg(QLocale().toString(engine.FileSize)));
  EXPECT_TRUE(engine.RatioF.endsWith(QLatin1String(" % compressed")));
  // The metadata behind the marker and STREAMINFO, as the test's own reading of the chain finds it.
  const TParsedFlac layout = ReadFlacLayout(FixturePath(QStringLiteral("stereo.flac")));
  // FLAC starts with a 4-byte marker, and STREAMINFO has a 4-byte header before its body. TagSize
  // must count every byte from the end of STREAMINFO up to the first audio frame.
  EXPECT_EQ(engine.TagSize, layout.audioPos - (layout.markerPos + 4 + 4 + layout.streamInfo.size()));
  EXPECT_EQ(engine.PlayerVersion,
            QLatin1String(" BR[1,411 kbps] SR[44100 hz] Bps[16 bits] Samples[11,760]"));
  EXPECT_TRUE(engine.Encoder.startsWith(QLatin1String("reference libFLAC")));
  // The Vorbis comment vendor string is reported both as Encoder and as Vendor.
  EXPECT_EQ(engine.Vendor, engine.Encoder);
  EXPECT_EQ(engine.TagType, QLatin1String("Vorbis Comments"));
}

TEST(FlacRead, CommentsMapToFieldsWithFallbackNames) {
  TAudioFile engine;
  engine.ReadCover = false;
  ASSERT_TRUE(ReadFixture(engine, QStringLiteral("stereo.flac")).ok);
  EXPECT_EQ(engine.TrackTitle, QLatin1String("Hello"));
  EXPECT_EQ(engine.TrackArtist, QLatin1String("Me"));
  EXPECT_EQ(engine.AlbumTitle, QLatin1String("Tones"));
  EXPECT_EQ(engine.Released, QLatin1String("1999"));  // "YEAR"
  EXPECT_EQ(engine.DiscNo, QLatin1String("2"));       // "DISC"
  EXPECT_EQ(engine.TrackNo, QLatin1String("7"));      // "TRACK"
  // The value is split at the first "=" only, so "COMMENT=a=b=c" yields "a=b=c".
  EXPECT_EQ(engine.Comment, QLatin1String("a=b=c"));  // all after the first "="
  EXPECT_EQ(engine.TrackGain, QLatin1String("-6.54 dB"));
  // The linear form of the track gain: 10^(-6.54/20) ≈ 0.4710. The fixture has no album gain, so
  // ReplayGainA stays at the neutral factor 1.0.
  EXPECT_NEAR(engine.ReplayGainT, 0.4710, 1e-4);
  EXPECT_FLOAT_EQ(engine.ReplayGainA, 1.0f);
  EXPECT_TRUE(engine.NsTagsExist);
  // FOO matches no field, so it is listed as "NAME = value" and NsTagsExist is set.
  EXPECT_EQ(engine.NsTaglist, QLatin1String("FOO = bar"));
}

// With no comment block, TagSize is 0 and its text is empty, and the track gain stays at the
// neutral 1.0. ReadCover is left at its default, so this also shows that nothing is extracted when
// there is no picture.
TEST(FlacRead, MonoStreamInfoOnlyFile) {
  TAudioFile engine;
  ASSERT_TRUE(ReadFixture(engine, QStringLiteral("streaminfo-only.flac")).ok);
  EXPECT_EQ(engine.ChannelMode, QLatin1String("Mono"));
  EXPECT_EQ(engine.ChannelModeF, QLatin1String("Mono (1)"));
  EXPECT_EQ(engine.TagSize, 0);
  EXPECT_TRUE(engine.TagSizeF.isEmpty());
  EXPECT_FALSE(engine.NsTagsExist);
  EXPECT_TRUE(engine.ImageFn.isEmpty());
  EXPECT_FLOAT_EQ(engine.ReplayGainT, 1.0f);
}

// NsTaglist joins the entries with ';' and shows only the first 20. Info.NsAll keeps all 25 items
// from the fixture.
TEST(FlacRead, MoreThanTwentyUnknownCommentsListsTheFirstTwenty) {
  TAudioFile engine;
  ASSERT_TRUE(ReadFixture(engine, QStringLiteral("many-unknown.flac")).ok);
  const QStringList entries = engine.NsTaglist.split(u';');
  ASSERT_EQ(entries.size(), 20);
  EXPECT_EQ(entries.first(), QLatin1String("FIELD01 = value 01"));
  EXPECT_EQ(entries.last(), QLatin1String("FIELD20 = value 20"));
  EXPECT_EQ(engine.Info.NsAll.size(), 25);
}

// With ReadCover on, the cover's bytes are written unchanged to TmpDir as "readcover.jpg". The
// file is removed here so the second read can prove that it writes nothing.
TEST(FlacRead, CoverIsExtractedWithItsOriginalBytesOnlyWhenAsked) {
  TScopedCopy copy(QStringLiteral("cover.flac"));
  TAudioFile engine;
  engine.TmpDir = copy.Folder() + u'/';
  ASSERT_TRUE(engine.ReadFromFile(copy.Path()));
  EXPECT_EQ(engine.ImageFn, copy.Folder() + QStringLiteral("/readcover.jpg"));
  EXPECT_EQ(engine.ImageType, QLatin1String("JPG"));
  EXPECT_EQ(ReadAll(engine.ImageFn), ReadAll(FixturePath(QStringLiteral("cover.jpg"))));
  EXPECT_EQ(engine.ImageSize, QString::number(ReadAll(engine.ImageFn).size()));
  QFile::remove(engine.ImageFn);

  TAudioFile quiet;
  quiet.TmpDir = engine.TmpDir;
  quiet.ReadCover = false;
  ASSERT_TRUE(quiet.ReadFromFile(copy.Path()));
  EXPECT_TRUE(quiet.ImageFn.isEmpty());
  // ImageType is still reported when ReadCover is off; only the extracted file is left out. The
  // folder must then hold just the fixture.
  EXPECT_EQ(quiet.ImageType, QLatin1String("JPG"));
  EXPECT_EQ(FilesIn(copy.Folder()), QStringList{QStringLiteral("cover.flac")});
}

// A symlink already sits at the cover's target name and points at another file. The read must put
// the cover in the link's place and leave the linked file's contents alone.
TEST(FlacRead, ExtractedCoverReplacesALinkInsteadOfWritingThroughIt) {
  TScopedCopy copy(QStringLiteral("cover.flac"));
  const QString victim = copy.Folder() + QStringLiteral("/victim.txt");
  WriteAll(victim, "keep me");
  ASSERT_TRUE(QFile::link(victim, copy.Folder() + QStringLiteral("/readcover.jpg")));
  TAudioFile engine;
  engine.TmpDir = copy.Folder() + u'/';
  ASSERT_TRUE(engine.ReadFromFile(copy.Path()));
  EXPECT_EQ(ReadAll(victim), QByteArray("keep me"));
  EXPECT_EQ(ReadAll(engine.ImageFn), ReadAll(FixturePath(QStringLiteral("cover.jpg"))));
}

TEST(FlacRead, ID3v2TagInFrontIsSkippedAndReported) {
  TAudioFile engine;
  ASSERT_TRUE(ReadFixture(engine, QStringLiteral("id3v2-front.flac")).ok) << engine.ErrorMsg.toStdString();
  EXPECT_TRUE(engine.Info.ID3v2exist);
  // The reported ID3v2 size includes the tag's 10-byte header. The title must still be found in
  // the FLAC comments that follow the tag.
  EXPECT_EQ(engine.Info.ID3v2Size, 10 + 16 + 20);
  EXPECT_EQ(engine.TrackTitle, QLatin1String("Hello"));
}

TEST(FlacRead, TrailingAPEFooterIsProbedWithOrWithoutHeader) {
  // The top bit alone tells whether a header precedes the items, as for TagLib and mutagen.
  for (const auto& [flag, expected] :
       {std::pair{0x80, 100 + 32}, std::pair{0x81, 100 + 32}, std::pair{0x00, 100}, std::pair{0x40, 100}}) {
    // Each flag value gets a fresh copy, so the footers from earlier rounds are never stacked.
    TScopedCopy copy(QStringLiteral("stereo.flac"));
    QByteArray footer("APETAGEX");
    footer += QByteArray::fromHex("d0070000" "64000000" "00000000" "000000");
    footer += char(flag);
    footer += QByteArray(8, '\0');
    // The footer must be exactly 32 bytes, with the flag byte just before the last 8 zero bytes.
    // If the length were off, the probe would read the flag from the wrong place.
    ASSERT_EQ(footer.size(), 32);
    // The footer is appended after the audio, where the engine looks for a trailing APE tag.
    WriteAll(copy.Path(), ReadAll(copy.Path()) + footer);
    TAudioFile engine;
    ASSERT_TRUE(engine.ReadFromFile(copy.Path()));
    EXPECT_TRUE(engine.Info.APEexist);
    // Flags 0x80 and 0x81 have the top bit set, so the 32-byte header is counted too (132). Flags
    // 0x00 and 0x40 give only 100.
    EXPECT_EQ(engine.Info.APEsize, expected) << "flag byte " << flag;
  }
}

TEST(FlacRead, MalformedFilesFailWithAClearMessage) {
  const struct {
    const char* fixture;
    const char* error;
  } cases[] = {
      {"truncated-streaminfo.flac", "Not a valid FLAC-file"},
      {"bad-marker.flac", "Not a valid FLAC-file"},
      {"zero-sample-rate.flac", "Not a valid FLAC-file"},
      {"id3v2-oversized.flac", "Not a valid FLAC-file"},
      {"no-frame-sync.flac", "Metadata blocksize is incorrect. The file is corrupt!"},
  };
  // Every case uses a fresh engine, so no message from an earlier case can leak into the next
  // check.
  for (const auto& c : cases) {
    TAudioFile engine;
    const ReadResult result = ReadFixture(engine, QString::fromUtf8(c.fixture));
    EXPECT_FALSE(result.ok) << c.fixture;
    EXPECT_EQ(result.error, QString::fromUtf8(c.error)) << c.fixture;
  }
}

// A block header that is no FLAC block's (bytes overwritten, or a wrong size before it): the tags
// before it are shown, and a save, which would lose what lies behind it, is refused.
TEST(FlacRead, AnUnknownBlockTypeIsReadAndItsSaveRefused) {
  // The bytes are captured before the read so the test can prove that the refused save left every
  // byte as it was.
  TScopedCopy copy(QStringLiteral("unknown-block-type.flac"));
  const QByteArray before = ReadAll(copy.Path());
  TAudioFile engine;
  ASSERT_TRUE(engine.ReadFromFile(copy.Path())) << engine.ErrorMsg.toStdString();
  EXPECT_EQ(engine.TrackTitle, QStringLiteral("Hello"));
  engine.TrackTitle = QStringLiteral("x");
  EXPECT_FALSE(engine.SaveTag(copy.Path()));
  // The refusal names the block type it met. The test checks that text as a substring, because the
  // rest of the message may vary.
  EXPECT_TRUE(engine.ErrorMsg.contains(QLatin1String("has type 9, which is no FLAC block type"))) << engine.ErrorMsg.toStdString();
  EXPECT_EQ(ReadAll(copy.Path()), before);
}

// A stream encoder cannot know the length when it writes STREAMINFO and leaves 0 there.
TEST(FlacRead, AnUnknownLengthIsTakenFromTheLastFrame) {
  TAudioFile engine;
  const ReadResult result = ReadFixture(engine, QStringLiteral("zero-samples.flac"));
  ASSERT_TRUE(result.ok) << result.error.toStdString();
  // Although STREAMINFO holds 0 samples, the length must come out the same as for the file this
  // fixture was made from.
  EXPECT_EQ(engine.Samples, 11760);  // metaflac --show-total-samples stereo.flac, the file it was made from
  EXPECT_NEAR(engine.Duration, 11760.0 / 44100, 1e-9);
}

// Other writers' bugs: what fits is shown, and a save writes clean blocks and says what it dropped.
TEST(FlacRead, DamagedBlocksAreReadAsFarAsTheyGoAndSavedClean) {
  const struct {
    const char* fixture;
    const char* title;  // shown
    const char* note;
  } cases[] = {
      {"comment-count-past-block.flac", "Hello",
       "The comment block was damaged (the comment count 100000 is larger than the comment block holds)"},
      {"comment-length-past-block.flac", "", "The comment block was damaged (a comment runs past the end"},
      {"vendor-length-past-block.flac", "", "The comment block was damaged (the vendor string runs past the end"},
      {"picture-length-past-block.flac", "Hello",
       "A damaged picture block was dropped: the picture data runs past the end of the picture block"},
      {"mime-length-past-block.flac", "Hello", "A damaged picture block was dropped: the MIME type runs past the end"},
      {"block-past-end.flac", "Hello", "A metadata block whose size runs past the end of the file was dropped"},
  };
  // For each damaged fixture: the read must succeed and show the title as far as the block allows.
  // A save must then succeed with exactly one note. Reading the file again must find the new
  // artist and no notes, which proves the written blocks are intact.
  for (const auto& c : cases) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    TAudioFile engine;
    ASSERT_TRUE(engine.ReadFromFile(copy.Path())) << c.fixture << ": " << engine.ErrorMsg.toStdString();
    // An empty expected title means the damage comes before TITLE, or voids the comment block, so
    // nothing is shown.
    EXPECT_EQ(engine.TrackTitle, QString::fromUtf8(c.title)) << c.fixture;
    engine.TrackArtist = QStringLiteral("Saved");
    ASSERT_TRUE(engine.SaveTag(copy.Path())) << c.fixture << ": " << engine.ErrorMsg.toStdString();
    ASSERT_EQ(engine.Notes.size(), 1) << c.fixture;
    EXPECT_TRUE(engine.Notes.first().startsWith(QString::fromUtf8(c.note))) << engine.Notes.first().toStdString();
    TAudioFile again;
    ASSERT_TRUE(again.ReadFromFile(copy.Path())) << c.fixture << ": " << again.ErrorMsg.toStdString();
    EXPECT_EQ(again.TrackArtist, QStringLiteral("Saved")) << c.fixture;
    EXPECT_TRUE(again.Notes.isEmpty()) << c.fixture;  // clean now
  }
}

// In the German locale, '.' groups thousands and ',' marks decimals, so all three display texts
// change while the values do not.
TEST(FlacRead, NumbersFollowTheUsersLocale) {
  TAudioFile engine;
  engine.Locale = QLocale(QLocale::German, QLocale::Germany);
  engine.ReadCover = false;
  ASSERT_TRUE(ReadFixture(engine, QStringLiteral("stereo.flac")).ok);
  EXPECT_EQ(engine.BitRateF, QLatin1String("1.411 kbps"));
  EXPECT_EQ(engine.DurationF, QLatin1String(" 0:00 (0,27 seconds)"));
  EXPECT_EQ(engine.SamplesF, QLatin1String("11.760"));
}
