/*
 * Tests the three tag routines, which take a TTagItem carrying a file name and options in and hand
 * back the file's fields, its unshown items and two error texts: a heading in ErrorMsg1 and a
 * reason in ErrorMsg2. Each test works on a fixture copied by TScopedCopy or read in place from
 * the test data. A save is checked by reading the file again into a fresh item. A save works from
 * an item read earlier and is refused when the file at its path no longer matches that read.
 */
#include "TagService.h"
#include "TestFiles.h"

#include <QFile>
#include <cstdio>

#include <gtest/gtest.h>

TEST(TagService, UnknownExtensionGivesEachRoutinesHeading) {
  const struct {
    // ReadAudioTag is called below with and without a second argument, so its address would not
    // fit this one-parameter pointer; the first case wraps it in a captureless lambda, which
    // converts to it.
    bool (*routine)(TTagItem&);
    const char* heading;
  } cases[] = {
      {[](TTagItem& i) { return ReadAudioTag(i); }, "Error reading audiofile"},
      {&SaveAudioTag, "Error saving the tags"},
      {&RemoveAudioTag, "Error removing tag"},
  };
  for (const auto& c : cases) {
    TTagItem item;
    item.Filename = QStringLiteral("notes.txt");
    // Each routine must fail on the extension alone, with its own heading in ErrorMsg1 and the
    // same reason in ErrorMsg2.
    EXPECT_FALSE(c.routine(item));
    EXPECT_EQ(item.ErrorMsg1, QLatin1String(c.heading));
    EXPECT_EQ(item.ErrorMsg2, QLatin1String("Not a supported audiofile"));
  }
}

TEST(TagService, ReadFillsTheItemAndLeavesTheErrorTextsAlone) {
  TScopedCopy copy(QStringLiteral("cover.flac"));
  TTagItem item;
  item.Filename = copy.Path();
  // The trailing slash matters: the extracted cover's name is this folder text with the file name
  // appended, as the ImageFn check shows.
  item.TmpDir = copy.Folder() + u'/';
  ASSERT_TRUE(ReadAudioTag(item));
  EXPECT_TRUE(item.ErrorMsg1.isEmpty());
  EXPECT_TRUE(item.ErrorMsg2.isEmpty());
  EXPECT_EQ(item.AudioType_num, 4);
  EXPECT_EQ(item.Duration, QLatin1String("0:00 (0.27 seconds)"));  // trimmed
  EXPECT_EQ(item.BitRate_num, 1411);
  EXPECT_EQ(item.TrackTitle, QLatin1String("Hello"));
  EXPECT_EQ(item.ImageFn, copy.Folder() + QStringLiteral("/readcover.jpg"));
  // A read must leave TmpDir as the caller set it.
  EXPECT_EQ(item.TmpDir, copy.Folder() + u'/');
  EXPECT_NEAR(item.ReplayGainT, 0.4710, 1e-4);
}

TEST(TagService, SaveWritesTheItemsFieldsWithItsOptions) {
  TScopedCopy copy(QStringLiteral("many-unknown.flac"));
  TTagItem item;
  item.Filename = copy.Path();
  ASSERT_TRUE(ReadAudioTag(item, false));
  item.AlbumArtist = QStringLiteral("Various");
  item.Compilation = QStringLiteral("1");
  // With PreserveTags set, the save must keep the file's items that no field shows, and the count
  // check below proves it.
  item.PreserveTags = true;
  item.ImageFn = FixturePath(QStringLiteral("cover.png"));
  item.ImageType = QStringLiteral("PNG");
  ASSERT_TRUE(SaveAudioTag(item)) << item.ErrorMsg2.toStdString();

  TTagItem reread;
  reread.Filename = copy.Path();
  ASSERT_TRUE(ReadAudioTag(reread, false));
  EXPECT_EQ(reread.AlbumArtist, QLatin1String("Various"));
  EXPECT_EQ(reread.Compilation, QLatin1String("1"));
  EXPECT_EQ(reread.ImageType, QLatin1String("PNG"));
  // 19 separators mean the list still holds the 20 entries it is capped at.
  EXPECT_EQ(reread.NsTaglist.count(u';'), 19);

  TTagItem remover;
  remover.Filename = copy.Path();
  ASSERT_TRUE(RemoveAudioTag(remover));
  TTagItem cleared;
  cleared.Filename = copy.Path();
  ASSERT_TRUE(ReadAudioTag(cleared, false));
  EXPECT_TRUE(cleared.AlbumArtist.isEmpty());
  EXPECT_TRUE(cleared.ImageType.isEmpty());
  // After a remove, no field, picture or unshown item may be left.
  EXPECT_FALSE(cleared.NsTagsExist);
}

TEST(TagService, EngineFailureCarriesTheEnginesReason) {
  TScopedCopy copy(QStringLiteral("no-frame-sync.flac"));
  TTagItem item;
  item.Filename = copy.Path();
  EXPECT_FALSE(ReadAudioTag(item));
  EXPECT_EQ(item.ErrorMsg1, QLatin1String("Error reading audiofile"));
  EXPECT_EQ(item.ErrorMsg2, QLatin1String("Metadata blocksize is incorrect. The file is corrupt!"));
  // A failed read must leave the fields unfilled, not half filled.
  EXPECT_TRUE(item.TrackTitle.isEmpty());
}

// Every item no field shows reaches the item whole, pictures described and marked, with no cap;
// the text list keeps the first 20.
TEST(TagService, ReadListsEveryItemNoFieldShows) {
  // The picture's value text names the byte size of the cover the fixtures embed, so it is worked
  // out from that file rather than written in.
  const QString back = QStringLiteral("Back cover, image/png, %1 bytes").arg(ReadAll(FixturePath(QStringLiteral("cover.png"))).size());
  const struct {
    const char* fixture;
    std::vector<TNsItem> items;
    bool id3v1;
  } cases[] = {
      {"tagged-v23.mp3", {{"COMM", "first comment"}, {"APIC:back", back, true}}, false},
      {"tagged-v24.mp3", {{"COMM:c", "third"}, {"COMM:b", "second"}, {"APIC:back only", back, true}}, false},
      {"with-id3v1.mp3", {{"COMM", "first comment"}, {"APIC:back", back, true}}, true},
      {"tagged.wv", {{"Locked", "read-only text"}, {"FOO", "bar"}, {"Cover Art (back)", back, true}}, false},
      {"stereo.flac", {{"FOO", "bar"}}, false},
      {"cover.flac", {{"FOO", "bar"}}, false},
  };
  for (const auto& c : cases) {
    TTagItem item;
    item.Filename = FixturePath(QString::fromUtf8(c.fixture));
    ASSERT_TRUE(ReadAudioTag(item, false)) << c.fixture;
    ASSERT_EQ(item.NsItems.size(), qsizetype(c.items.size())) << c.fixture;
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(item.NsItems[qsizetype(i)].Name, c.items[i].Name) << c.fixture;
      EXPECT_EQ(item.NsItems[qsizetype(i)].Value, c.items[i].Value) << c.fixture;
      EXPECT_EQ(item.NsItems[qsizetype(i)].Picture, c.items[i].Picture) << c.fixture;
    }
    // NsTagsExist must be true exactly when at least one item was listed.
    EXPECT_EQ(item.NsTagsExist, !c.items.empty()) << c.fixture;
    EXPECT_EQ(item.ID3v1exist, c.id3v1) << c.fixture;
  }
  // These fixtures hold more than 20 unshown items: every one reaches NsItems, while the text list
  // keeps 20 entries, the first written as "Name = Value".
  for (const char* fixture : {"many-user-texts.mp3", "many-unknown.flac"}) {
    TTagItem item;
    item.Filename = FixturePath(QString::fromUtf8(fixture));
    ASSERT_TRUE(ReadAudioTag(item, false));
    EXPECT_GT(item.NsItems.size(), 20) << fixture;
    EXPECT_EQ(item.NsTaglist.count(u';'), 19) << fixture;
    EXPECT_TRUE(item.NsTaglist.startsWith(item.NsItems[0].Name + QStringLiteral(" = ") + item.NsItems[0].Value));
  }
}

// The tags a save writes were read from the file it writes: another program's change between
// the read and the save, or another file put in its place, is refused, not overwritten. The
// item then describes the file as saved, so that saving it again works.
TEST(TagService, ASaveWritesOnlyTheFileItsItemWasReadFrom) {
  // Pass false: another item saves to the same path. Pass true: another file is saved and then
  // renamed over the path.
  for (const bool replaced : {false, true}) {
    TScopedCopy copy(QStringLiteral("stereo.flac"));
    TTagItem item;
    item.Filename = copy.Path();
    ASSERT_TRUE(ReadAudioTag(item, false));
    TTagItem other;
    other.Filename = replaced ? copy.Folder() + QStringLiteral("/other.flac") : copy.Path();
    if (replaced) QFile::copy(copy.Path(), other.Filename);
    ASSERT_TRUE(ReadAudioTag(other, false));
    other.TrackTitle = QStringLiteral("Another program's");
    ASSERT_TRUE(SaveAudioTag(other));
    if (replaced) {
      ASSERT_EQ(::rename(QFile::encodeName(other.Filename).constData(), QFile::encodeName(copy.Path()).constData()), 0);
    }
    // The snapshot proves the refused save wrote nothing.
    const QByteArray before = ReadAll(copy.Path());

    item.TrackTitle = QStringLiteral("Mine");
    EXPECT_FALSE(SaveAudioTag(item));
    EXPECT_EQ(item.ErrorMsg2, QStringLiteral("\"%1\" was changed by another program while saving; nothing written").arg(copy.Path()));
    EXPECT_EQ(ReadAll(copy.Path()), before);

    // A fresh read makes the item describe the file again, so this save must succeed.
    ASSERT_TRUE(ReadAudioTag(item, false));
    item.TrackTitle = QStringLiteral("Mine");
    ASSERT_TRUE(SaveAudioTag(item)) << item.ErrorMsg2.toStdString();
    item.TrackTitle = QStringLiteral("Mine again");
    // A second save with no read between must also work, because the first save left the item
    // describing the file as written.
    ASSERT_TRUE(SaveAudioTag(item)) << item.ErrorMsg2.toStdString();
    EXPECT_EQ(ReadQuietly(copy.Path())->TrackTitle, QLatin1String("Mine again"));
  }
}
