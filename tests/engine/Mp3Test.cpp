/*
 * Tests TAudioFile on MP3 and True Audio files: stream properties from the frame headers, the
 * fields read from ID3v2 and ID3v1 tags, saving in either ID3v2 version and encoding, comment
 * handling over several saves, and removal and failure cases. Saves run on a TScopedCopy of a
 * fixture, and each result is checked by reading the file again, through ReadQuietly or a fresh
 * TAudioFile. AudioMD5 is compared before and after a save to show that the audio stays while the
 * tags change. StoredComments reads the saved tag directly with TID3v2Tag, so it sees every
 * comment and not only the one that TAudioFile exposes.
 */
#include "AudioFile.h"
#include "HeldFile.h"
#include "ID3v2Tag.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {
// A fresh TAudioGenie3 is used on each call.
QString AudioMD5(const QString& path) { return TAudioGenie3().GetMD5ValueFromFileW(path); }

// Every comment of the stored tag as "description=text".
QStringList StoredComments(const QString& path) {
  TID3v2Tag tag;
  QStringList comments;
  // A tag that fails to load gives an empty list rather than an error.
  if (tag.LoadFromFile(path) != ID3V2LIBRARY_SUCCESS) return comments;
  for (int i = 0; i < tag.FrameCount(); ++i) {
    // Only COMM frames count; FrameIDEquals compares the stored ID with the four-letter text.
    if (!FrameIDEquals(tag.Frames[size_t(i)].ID, QStringLiteral("COMM"))) continue;
    QByteArray language;
    QString description;
    const QString text = tag.GetUnicodeComment(i, language, description);
    // The language is read but left out of the result.
    comments << description + u'=' + text;
  }
  // Sorting makes the comparisons independent of the order the frames have in the file.
  comments.sort();
  return comments;
}
}  // namespace

TEST(Mp3Read, StreamPropertiesFromTheFrameHeaders) {
  const struct {
    const char* fixture;
    const char* version;
    bool vbr;
    int sampleRate;
    const char* mode;
  } cases[] = {
      {"cbr.mp3", "MPEG 1 Layer III", false, 44100, "Stereo (2)"},
      {"vbr.mp3", "MPEG 1 Layer III", true, 44100, "Stereo (2)"},
      {"mpeg25-mono.mp3", "MPEG 2.5 Layer III", false, 8000, "Mono (1)"},
  };
  for (const auto& c : cases) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    // The copy is read quietly, and the fixture name labels each failed expectation below.
    const auto engine = ReadQuietly(copy.Path());
    EXPECT_EQ(engine->Version, QLatin1String(c.version)) << c.fixture;
    EXPECT_EQ(engine->BitRateVBR, c.vbr) << c.fixture;
    EXPECT_EQ(engine->SampleRate, c.sampleRate) << c.fixture;
    EXPECT_EQ(engine->ChannelModeF, QLatin1String(c.mode)) << c.fixture;
    // BitRateF has to begin with CBR or VBR, matching the flag checked through BitRateVBR.
    EXPECT_TRUE(engine->BitRateF.startsWith(QLatin1String(c.vbr ? "VBR " : "CBR "))) << c.fixture;
    EXPECT_TRUE(engine->Encoder.startsWith(QLatin1String("Lavc"))) << c.fixture;  // the LAME header's text
  }
  // The VBR duration is read from the fixture itself and must come within 0.06 of 1.5 seconds.
  EXPECT_NEAR(ReadQuietly(FixturePath(QStringLiteral("vbr.mp3")))->Duration, 1.5, 0.06);
}

TEST(Mp3Read, FieldsCommentsUserTextsDateAndCover) {
  TScopedCopy copy(QStringLiteral("tagged-v23.mp3"));
  TAudioFile engine;
  // TmpDir ends in a slash because the cover is written into it as readcover.jpg, as checked
  // below.
  engine.TmpDir = copy.Folder() + u'/';
  // If the read fails, ErrorMsg is printed with the failure.
  ASSERT_TRUE(engine.ReadFromFile(copy.Path())) << engine.ErrorMsg.toStdString();
  EXPECT_EQ(engine.TagType, QStringLiteral("ID3v2.3 ¤ UTF-16"));
  const struct {
    // Each row holds a const reference to an engine member, so the values are those present after
    // ReadFromFile.
    const QString& field;
    const char* value;
  } fields[] = {
      {engine.TrackTitle, "Hello ☃"}, {engine.TrackArtist, "Me"},       {engine.AlbumTitle, "Tones"},
      {engine.AlbumArtist, "Band"},   {engine.AlbumLabel, "Label"},     {engine.Genre, "Rock"},
      {engine.Released, "2010-05"},   {engine.Composer, "Composer"},    {engine.Lyricist, "Lyricist"},
      {engine.Conductor, "Conductor"}, {engine.Orchestra, "Orch"},      {engine.OriginalArtist, "Original"},
      {engine.SubTitles, "Sub"},      {engine.DiscNo, "1/2"},           {engine.TrackNo, "7/12"},
      {engine.BPM, "120"},            {engine.AlbumSort, "Tones, The"}, {engine.ArtistSort, "Me, The"},
      {engine.Compilation, "1"},      {engine.Comment, "the notes"},    {engine.CommentDesc, "TrackNotes"},
      {engine.Lyrics, "la la\nla"},   {engine.TrackGain, "-6.54 dB"},   {engine.ImageType, "JPG"},
  };
  for (const auto& f : fields) EXPECT_EQ(f.field, QString::fromUtf8(f.value)) << f.value;
  // The cover is written into the copy's folder, next to the copied file.
  EXPECT_EQ(engine.ImageFn, copy.Folder() + QStringLiteral("/readcover.jpg"));  // image/jpg, the front one
  EXPECT_EQ(ReadAll(engine.ImageFn), ReadAll(FixturePath(QStringLiteral("cover.jpg"))));
}

TEST(Mp3Read, FallbacksAndLimits) {
  TScopedCopy v24(QStringLiteral("tagged-v24.mp3"));
  TAudioFile engine;
  engine.TmpDir = v24.Folder() + u'/';
  ASSERT_TRUE(engine.ReadFromFile(v24.Path()));
  EXPECT_EQ(engine.Released, QLatin1String("2011-02-03"));  // TDRC when there is no TYER
  EXPECT_EQ(engine.Comment, QLatin1String("first"));         // none is "TrackNotes": the first one
  EXPECT_EQ(engine.CommentDesc, QLatin1String("a"));
  EXPECT_TRUE(engine.ImageFn.isEmpty());  // only a back cover
  // ReadFromFile still returned true; the missing front cover shows up only in ErrorMsg.
  EXPECT_EQ(engine.ErrorMsg, QLatin1String("Error reading CoverImage"));

  const auto many = ReadQuietly(FixturePath(QStringLiteral("many-user-texts.mp3")));
  EXPECT_EQ(many->TrackGain, QLatin1String("-3.00 dB"));  // the 55th user text counts like the first
  // Besides the text, ReplayGainT must be something other than 1.0, so the user text reached the
  // numeric gain as well.
  EXPECT_NE(many->ReplayGainT, 1.0f);

  const auto v1only = ReadQuietly(FixturePath(QStringLiteral("id3v1-only.mp3")));
  EXPECT_TRUE(v1only->ID3v1exist);
  EXPECT_EQ(v1only->TrackTitle, QLatin1String("v1 title"));  // what the ID3v2 tag lacks, from ID3v1
  // Without an ID3v2 tag, TagSize is 0 and its text is empty.
  EXPECT_EQ(v1only->TagSize, 0);
  EXPECT_TRUE(v1only->TagSizeF.isEmpty());

  TAudioFile rejected;  // an unsupported tag still shows the audio
  // The read succeeds, and the tag's version error is reported only through ErrorMsg.
  ASSERT_TRUE(rejected.ReadFromFile(FixturePath(QStringLiteral("id3-version-5.mp3"))));
  EXPECT_EQ(rejected.ErrorMsg, QLatin1String("Error: not supported ID3v2 version."));
  EXPECT_EQ(rejected.SampleRate, 44100);

  TAudioFile notMpeg;
  // A file that is not MPEG fails the read outright.
  EXPECT_FALSE(notMpeg.ReadFromFile(FixturePath(QStringLiteral("not-mpeg.mp3"))));
  EXPECT_EQ(notMpeg.ErrorMsg, QLatin1String("Not a valid mp3-file"));
}

TEST(Mp3Save, VersionsAndEncodingsRoundTripAndTheAudioStays) {
  // Four passes cover ID3v2.3 and 2.4, each with and without Unicode; a true WriteFormat gives
  // 2.4, as the TagType check shows.
  for (const bool v24 : {false, true})
    for (const bool unicode : {false, true}) {
      TScopedCopy copy(QStringLiteral("tagged-v23.mp3"));
      const QString md5 = AudioMD5(copy.Path());
      // ConvertID3Version lets the 2.3 fixture be rewritten as 2.4, and KeepImage keeps the cover,
      // so ImageType stays JPG.
      ASSERT_TRUE(SaveWithEdits(copy.Path(), [&](TAudioFile& f) {
        f.WriteFormat = v24;
        f.ConvertID3Version = true;
        f.WriteUnicode = unicode;
        f.Released = QStringLiteral("2012-03-04");
        f.TrackTitle = QStringLiteral("Ünï ☃");
        f.KeepImage = true;
      }));
      const auto reread = ReadQuietly(copy.Path());
      // Only the first seven characters are compared, so the encoding part of TagType is ignored.
      EXPECT_EQ(reread->TagType.left(7), v24 ? QLatin1String("ID3v2.4") : QLatin1String("ID3v2.3"));
      EXPECT_EQ(reread->TrackTitle, QStringLiteral("Ünï ☃"));  // beyond Latin-1: Unicode even in ANSI mode
      EXPECT_EQ(reread->Released, QLatin1String("2012-03-04"));
      // The album and the gain user text were never edited and must survive the rewrite.
      EXPECT_EQ(reread->AlbumTitle, QLatin1String("Tones"));
      EXPECT_EQ(reread->TrackGain, QLatin1String("-6.54 dB"));
      EXPECT_EQ(reread->ImageType, QLatin1String("JPG"));
      EXPECT_EQ(AudioMD5(copy.Path()), md5);
    }
}

TEST(Mp3Save, AnExistingTagKeepsItsVersionUnlessConverted) {
  const struct {
    const char* fixture;
    bool writeV24, convert;
    const char* expected;
  } cases[] = {
      {"tagged-v24.mp3", false, false, "ID3v2.4"},  // the configured version is for new tags
      {"tagged-v23.mp3", true, false, "ID3v2.3"},
      {"tagged-v24.mp3", false, true, "ID3v2.3"},
      {"id3v1-only.mp3", true, false, "ID3v2.4"},   // no ID3v2 tag yet: the configured one
      {"id3v22.mp3", false, false, "ID3v2.3"},      // 2.2 cannot be written
  };
  for (const auto& c : cases) {
    TScopedCopy copy(QLatin1String(c.fixture));
    // Only the version flags and a new title change; the expected TagType shows which version the
    // saved tag got.
    ASSERT_TRUE(SaveWithEdits(copy.Path(), [&](TAudioFile& f) {
      f.WriteFormat = c.writeV24;
      f.ConvertID3Version = c.convert;
      f.TrackTitle = QStringLiteral("new");
      f.KeepImage = true;
    })) << c.fixture;
    EXPECT_EQ(ReadQuietly(copy.Path())->TagType.left(7), QLatin1String(c.expected)) << c.fixture << c.writeV24 << c.convert;
  }
}

TEST(Mp3Save, CommentsUserTextsLyricsAndDate) {
  TScopedCopy copy(QStringLiteral("tagged-v24.mp3"));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) {
    f.Released = QStringLiteral("2010-05");
    f.Orchestra = QStringLiteral("New orchestra");
    f.Lyrics = QStringLiteral("new lyrics");
    f.ConvertID3Version = true;  // to 2.3, which splits the date
  }));
  const QByteArray bytes = ReadAll(copy.Path());
  // The raw bytes are searched because TDAT is not a TAudioFile field; the reread Released must
  // still join the split parts back into 2010-05.
  EXPECT_TRUE(bytes.contains(QByteArray("TDAT\0\0\0\x0b", 8)));  // "0005" in UTF-16 with its mark
  const auto reread = ReadQuietly(copy.Path());
  EXPECT_EQ(reread->Released, QLatin1String("2010-05"));
  EXPECT_EQ(reread->Comment, QLatin1String("first"));
  EXPECT_EQ(reread->CommentDesc, QLatin1String("a"));  // the first comment, under its own description
  EXPECT_EQ(reread->Orchestra, QLatin1String("New orchestra"));
  EXPECT_EQ(reread->Lyrics, QLatin1String("new lyrics"));
  // All three stored comments must survive, not only the one that TAudioFile exposes.
  EXPECT_EQ(StoredComments(copy.Path()),
            (QStringList{QStringLiteral("a=first"), QStringLiteral("b=second"), QStringLiteral("c=third")}));

  // A changed comment is written into the frame it came from; a cleared one goes, alone.
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.Comment = QStringLiteral("edited"); }));
  // Only the first comment's text changes; its description and the other two comments stay as they
  // were.
  EXPECT_EQ(StoredComments(copy.Path()),
            (QStringList{QStringLiteral("a=edited"), QStringLiteral("b=second"), QStringLiteral("c=third")}));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.Comment.clear(); }));
  // Clearing Comment removes only the comment described as a.
  EXPECT_EQ(StoredComments(copy.Path()), (QStringList{QStringLiteral("b=second"), QStringLiteral("c=third")}));

  TScopedCopy fresh(QStringLiteral("cbr.mp3"));  // a file without a comment gets "TrackNotes"
  ASSERT_TRUE(SaveWithEdits(fresh.Path(), [](TAudioFile& f) { f.Comment = QStringLiteral("new"); }));
  EXPECT_EQ(StoredComments(fresh.Path()), QStringList{QStringLiteral("TrackNotes=new")});
}

// Which pictures a save keeps is the format contract's (FormatContractTest.cpp).
TEST(Mp3Save, ID3v1AndStableResaves) {
  TScopedCopy copy(QStringLiteral("with-id3v1.mp3"));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("New title"); }));
  const QByteArray bytes = ReadAll(copy.Path());
  // The ID3v1 block is the last 128 bytes, and it starts with TAG followed by the title; counting
  // TAG over the whole file shows that no second block was appended.
  EXPECT_TRUE(bytes.right(128).startsWith(QByteArray("TAGNew title")));
  EXPECT_EQ(bytes.count("TAG"), 1);

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.KeepImage = true; }));
  const QByteArray once = ReadAll(copy.Path());
  // Twenty more saves without edits must leave the bytes of the first save, so a resave neither
  // grows the tag nor rewrites it differently.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.KeepImage = true; }));
  EXPECT_EQ(ReadAll(copy.Path()), once);

  TScopedCopy none(QStringLiteral("cbr.mp3"));  // no ID3v1 block is made
  ASSERT_TRUE(SaveWithEdits(none.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("x"); }));
  // A file without ID3v1 does not gain one through a save.
  EXPECT_FALSE(ReadAll(none.Path()).right(128).startsWith("TAG"));
}

// Both tags change in one durable step: a kill leaves the old file or the new one, never the new
// ID3v2 tag with the old ID3v1 block.
TEST(Mp3Save, BothTagsAreWrittenAndRemovedInOneStep) {
  for (const char* fixture : {"with-id3v1.mp3", "tagged.tta"}) {
    TScopedCopy copy(QString::fromUtf8(fixture));
    int steps = 0;
    // The hook counts calls made before each check of a held file; both the MP3 and the True Audio
    // fixture must make exactly one per save and one per removal.
    THeldFile::SetBeforeCheckHook([&](const QString&) { ++steps; });
    ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("Both"); })) << fixture;
    EXPECT_EQ(steps, 1) << fixture;
    steps = 0;
    ASSERT_TRUE(TAudioFile().RemoveTag(copy.Path())) << fixture;
    EXPECT_EQ(steps, 1) << fixture;
    // The hook is cleared inside the loop, so the save below is not counted.
    THeldFile::SetBeforeCheckHook(nullptr);
  }
  TScopedCopy copy(QStringLiteral("with-id3v1.mp3"));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("Both"); }));
  // With the hook gone, the new title still has to reach the ID3v1 block.
  EXPECT_TRUE(ReadAll(copy.Path()).right(128).startsWith("TAGBoth"));
}

TEST(Mp3Save, RemovalAndFailures) {
  TScopedCopy copy(QStringLiteral("with-id3v1.mp3"));
  ASSERT_TRUE(TAudioFile().RemoveTag(copy.Path()));
  // Removing both tags leaves exactly the bytes of cbr.mp3.
  EXPECT_EQ(ReadAll(copy.Path()), ReadAll(FixturePath(QStringLiteral("cbr.mp3"))));
  ASSERT_TRUE(TAudioFile().RemoveTag(copy.Path()));  // nothing left to remove

  // A missing cover is one of the format contract's rows (FormatContractTest.cpp).
  QString error;
  TScopedCopy notMpeg(QStringLiteral("not-mpeg.mp3"));
  const QByteArray flac = ReadAll(notMpeg.Path());
  EXPECT_FALSE(SaveWithEdits(notMpeg.Path(), [](TAudioFile&) {}, &error));
  // The read error comes back through the error pointer, and the file must stay byte for byte as
  // it was.
  EXPECT_EQ(error, QLatin1String("Not a valid mp3-file"));
  EXPECT_EQ(ReadAll(notMpeg.Path()), flac);
}

TEST(TrueAudio, HeaderAndID3Tags) {
  TScopedCopy copy(QStringLiteral("tagged.tta"));
  TAudioFile engine;
  engine.TmpDir = copy.Folder() + u'/';
  ASSERT_TRUE(engine.ReadFromFile(copy.Path())) << engine.ErrorMsg.toStdString();
  EXPECT_EQ(engine.AudioTypeF, QLatin1String("The True Audio File"));
  // The sample count, channel mode and rate text come from the True Audio header.
  EXPECT_EQ(engine.Samples, 11760);
  EXPECT_EQ(engine.ChannelModeF, QLatin1String("Stereo (2)"));
  EXPECT_EQ(engine.SampleRateF, QLatin1String("44100 hz - 11760 samples"));
  EXPECT_EQ(engine.BitRateF, QLatin1String("ABR 0 kbps"));  // under half a second: no rate
  EXPECT_EQ(engine.TrackTitle, QLatin1String("TTA title"));
  EXPECT_EQ(engine.ImageType, QLatin1String("JPG"));

  const QString md5 = TAudioGenie3().GetMD5ValueFromFileW(copy.Path());
  // The save changes the title, and the audio MD5 taken before it must still match afterwards.
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("Saved"); }));
  EXPECT_EQ(ReadQuietly(copy.Path())->TrackTitle, QLatin1String("Saved"));
  EXPECT_EQ(TAudioGenie3().GetMD5ValueFromFileW(copy.Path()), md5);
  ASSERT_TRUE(TAudioFile().RemoveTag(copy.Path()));
  // The stream ffmpeg made ends with its APEv2 tag ("encoder"), which the removal takes too.
  const QByteArray stream = ReadAll(FixturePath(QStringLiteral("stereo.tta")));
  // The ASSERT requires the marker to lie past the start of the stream; the file left after
  // removal must equal the stream cut where that tag begins.
  ASSERT_GT(stream.indexOf("APETAGEX"), 0);
  EXPECT_EQ(ReadAll(copy.Path()), stream.left(stream.indexOf("APETAGEX")));
}
