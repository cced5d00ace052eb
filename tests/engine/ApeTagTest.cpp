#include "AudioFile.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
struct TagLayout {
  qint64 start = -1;  // the header's position
  quint32 size = 0, fields = 0;
  QByteArray tail;    // everything after the footer
};

// An independent look at the APEv2 tag in front of an optional ID3v1 block.
TagLayout ApeLayout(const QString& path) {
  const QByteArray data = ReadAll(path);
  TagLayout layout;
  for (qsizetype footer : {data.size() - 32, data.size() - 160}) {
    if (footer < 0 || data.mid(footer, 8) != "APETAGEX") continue;
    layout.size = qFromLittleEndian<quint32>(data.constData() + footer + 12);
    layout.fields = qFromLittleEndian<quint32>(data.constData() + footer + 16);
    layout.start = footer + 32 - layout.size - 32;
    layout.tail = data.mid(footer + 32);
    break;
  }
  return layout;
}

// A whole item as stored, found by its key.
QByteArray ItemBytes(const QByteArray& tag, const char* key) {
  const qsizetype at = tag.indexOf(key) - 8;
  const quint32 length = qFromLittleEndian<quint32>(tag.constData() + at);
  return tag.mid(at, 8 + qstrlen(key) + 1 + length);
}

QByteArray AudioPart(const QString& fixture) {
  const QByteArray data = ReadAll(FixturePath(fixture));
  return fixture.endsWith(QLatin1String(".wv")) && data.contains("APETAGEX") ? data.left(data.indexOf("APETAGEX")) : data;
}
}  // namespace

TEST(ApeRead, ItemsFillFieldsByKeyWhateverTheirCaseAndBlanks) {
  TScopedCopy copy(QStringLiteral("tagged.wv"));
  TAudioFile engine;
  engine.TmpDir = copy.Folder() + u'/';
  ASSERT_TRUE(engine.ReadFromFile(copy.Path())) << engine.ErrorMsg.toStdString();
  EXPECT_EQ(engine.TagType, QLatin1String("APEv2"));
  EXPECT_EQ(engine.TrackTitle, QStringLiteral("Hello ☃"));
  EXPECT_EQ(engine.TrackArtist, QLatin1String("Me"));      // " ARTIST "
  EXPECT_EQ(engine.AlbumTitle, QLatin1String("Tones"));    // "album"
  EXPECT_EQ(engine.Released, QLatin1String("1999"));       // "Date"
  EXPECT_EQ(engine.DiscNo, QLatin1String("2"));            // "DISCNUMBER"
  EXPECT_EQ(engine.Comment, QLatin1String("a=b=c"));
  EXPECT_NEAR(engine.ReplayGainT, 0.4710, 1e-4);
  // A read-only text item is text all the same.
  EXPECT_EQ(engine.NsTaglist, QLatin1String("Locked = read-only text;FOO = bar;Cover Art (back) = Back cover, image/png, 94 bytes"));
  EXPECT_EQ(engine.ImageType, QLatin1String("JPG"));  // the front cover wins
  EXPECT_EQ(ReadAll(engine.ImageFn), ReadAll(FixturePath(QStringLiteral("cover.jpg"))));
  EXPECT_EQ(engine.TagSize, QFileInfo(copy.Path()).size() - AudioPart(QStringLiteral("tagged.wv")).size());
}

TEST(ApeRead, FooterRulesAndMalformedTags) {
  const struct {
    const char* fixture;
    const char* error;  // empty: reads
    const char* title;
  } cases[] = {
      {"no-header.wv", "", "Footer only"},
      {"flag-40.wv", "", "Flag 40"},
      {"flag-81.wv", "", "x"},       // a bit other readers ignore as well
      {"version-1000.wv", "", "x"},  // APEv1
      {"header-missing.wv", "Invalid APE footer", ""},
      {"footer-into-stream.wv", "Invalid APE footer", ""},
      {"item-length-past-tag.wv", "Error reading tags", ""},
      {"key-without-end.wv", "Error reading tags", ""},
      {"fields-past-tag.wv", "Error reading tags", ""},
  };
  for (const auto& c : cases) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    TAudioFile engine;
    engine.ReadCover = false;
    EXPECT_EQ(engine.ReadFromFile(copy.Path()), *c.error == 0) << c.fixture;
    EXPECT_EQ(engine.ErrorMsg, QLatin1String(c.error)) << c.fixture;
    EXPECT_EQ(engine.TrackTitle, QLatin1String(c.title)) << c.fixture;
  }
}

// The front cover is shown whatever comes after it; a picture of a kind the program cannot
// show is listed.
TEST(ApeRead, FrontCoverShownBeforeAPictureOfAnUnknownKind) {
  TScopedCopy copy(QStringLiteral("unknown-picture-last.wv"));
  TAudioFile engine;
  engine.TmpDir = copy.Folder() + u'/';
  ASSERT_TRUE(engine.ReadFromFile(copy.Path()));
  EXPECT_EQ(engine.ImageType, QLatin1String("JPG"));
  EXPECT_EQ(ReadAll(engine.ImageFn), ReadAll(FixturePath(QStringLiteral("cover.jpg"))));
  EXPECT_EQ(engine.NsTaglist, QLatin1String("Cover Art (back) = Back cover, image/tif, 94 bytes"));
}

TEST(ApeSave, SizeArithmeticAndOneID3v1BlockAtTheEnd) {
  TScopedCopy copy(QStringLiteral("stereo.wv"));
  const qint64 audio = QFileInfo(copy.Path()).size();
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) {
    f.TrackTitle = QString(100 - 8 - 6, u'x');  // one item of exactly 100 bytes: 8 + "Title\0" + 86
  }));
  TagLayout layout = ApeLayout(copy.Path());
  EXPECT_EQ(layout.size, 132u);
  EXPECT_EQ(layout.fields, 1u);
  EXPECT_EQ(QFileInfo(copy.Path()).size(), audio + 164);

  TScopedCopy withV1(QStringLiteral("tagged-id3v1.wv"));
  const QByteArray v1 = ReadAll(withV1.Path()).right(128);
  ASSERT_TRUE(SaveWithEdits(withV1.Path(), [](TAudioFile& f) { f.Genre = QStringLiteral("Tone"); }));
  layout = ApeLayout(withV1.Path());
  EXPECT_EQ(layout.tail, v1);
  EXPECT_TRUE(ReadAll(withV1.Path()).endsWith(v1));

  TScopedCopy empty(QStringLiteral("tagged.wv"));
  TAudioFile writer;  // every field empty, no new picture: the front cover goes
  ASSERT_TRUE(writer.SaveTag(empty.Path())) << writer.ErrorMsg.toStdString();
  layout = ApeLayout(empty.Path());
  EXPECT_EQ(layout.fields, 2u);  // the replay gain item and the back cover pass through
}

TEST(ApeSave, GrowingWritesInPlaceShrinkingRewritesAndTheAudioStays) {
  TScopedCopy copy(QStringLiteral("tagged.wv"));
  const QByteArray audio = AudioPart(QStringLiteral("tagged.wv"));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) {
    f.Lyrics = QString(3000, u'l');
    f.KeepImage = true;
  }));
  EXPECT_TRUE(ReadAll(copy.Path()).startsWith(audio));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.Lyrics.clear(); }));
  EXPECT_TRUE(ReadAll(copy.Path()).startsWith(audio));
  EXPECT_EQ(FilesIn(copy.Folder()), QStringList{QStringLiteral("tagged.wv")});
  const auto reread = ReadQuietly(copy.Path());
  EXPECT_TRUE(reread->Lyrics.isEmpty());
  EXPECT_EQ(reread->TrackTitle, QStringLiteral("Hello ☃"));
  EXPECT_EQ(reread->TrackGain, QLatin1String("-6.54 dB"));  // replay gain passes through
}

// The picture items' bytes; which pictures a save keeps, drops or replaces is the format
// contract's (FormatContractTest.cpp).
TEST(ApeSave, PictureItemsKeptByteForByteOrWrittenWithAFileName) {
  TScopedCopy copy(QStringLiteral("tagged.wv"));
  const QByteArray original = ReadAll(copy.Path());
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.KeepImage = true; }));
  const QByteArray kept = ReadAll(copy.Path());
  for (const char* key : {"Cover Art (back)", "Cover Art (front)"}) EXPECT_EQ(ItemBytes(kept, key), ItemBytes(original, key)) << key;
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile&) {}));  // the front cover goes, the back cover stays
  const QByteArray removed = ReadAll(copy.Path());
  EXPECT_FALSE(removed.contains("Cover Art (front)"));
  EXPECT_EQ(ItemBytes(removed, "Cover Art (back)"), ItemBytes(original, "Cover Art (back)"));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) {
    f.ImageFn = FixturePath(QStringLiteral("cover.jpg"));
    f.ImageType = QStringLiteral("JPG");
  }));  // the shown back cover is the cover the new one replaces
  const QByteArray replaced = ReadAll(copy.Path());
  EXPECT_TRUE(replaced.contains(QByteArray("Cover Art (front)\0c:\\pretend.jpg\0", 33)));
}

TEST(ApeSave, RemovalCutsAtTheTag) {
  TScopedCopy copy(QStringLiteral("tagged-id3v1.wv"));
  TAudioFile remover;
  ASSERT_TRUE(remover.RemoveTag(copy.Path())) << remover.ErrorMsg.toStdString();
  EXPECT_EQ(ReadAll(copy.Path()), AudioPart(QStringLiteral("tagged-id3v1.wv")));  // ID3v1 goes too

  TScopedCopy untagged(QStringLiteral("stereo.wv"));  // no tag: nothing to cut, still a success
  ASSERT_TRUE(TAudioFile().RemoveTag(untagged.Path()));
  EXPECT_EQ(ReadAll(untagged.Path()), ReadAll(FixturePath(QStringLiteral("stereo.wv"))));
}

// A missing cover is one of the format contract's rows (FormatContractTest.cpp).
TEST(ApeSave, ADamagedFileIsLeftAlone) {
  TScopedCopy broken(QStringLiteral("header-missing.wv"));
  const QByteArray brokenBytes = ReadAll(broken.Path());
  EXPECT_FALSE(TAudioFile().RemoveTag(broken.Path()));
  EXPECT_EQ(ReadAll(broken.Path()), brokenBytes);
}
