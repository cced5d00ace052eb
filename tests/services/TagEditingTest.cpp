// The editor's saving and stepping, without a window.
#include "TagEditing.h"
#include "TagService.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {
TTagItem ReadBack(const QString& path) {
  TTagItem item;
  item.Filename = path;
  EXPECT_TRUE(ReadAudioTag(item)) << item.ErrorMsg2.toStdString();
  return item;
}
}  // namespace

TEST(TagEditing, TheOptionsDecideWhatASaveKeeps) {
  const struct {
    bool removeBefore, preserve, kept;  // the non-standard items
  } cases[] = {{false, false, false}, {false, true, true}, {true, true, false}};  // removal takes them first
  for (const auto& c : cases) {
    TScopedCopy copy(QStringLiteral("tagged.wv"));
    TTagItem item = ReadBack(copy.Path());
    ASSERT_FALSE(item.NsTaglist.isEmpty());
    item.TrackTitle = QStringLiteral("Edited");
    TProgramOptions options;
    options.RemoveTagBefore = c.removeBefore;
    options.PreserveTags = c.preserve;
    const TEditOutcome outcome = SaveEditedTag(item, TSaveOptions::From(options, copy.Folder()));
    ASSERT_TRUE(outcome.Ok) << outcome.ErrorMsg2.toStdString();
    EXPECT_EQ(outcome.Saved.TrackTitle, QStringLiteral("Edited"));
    const TTagItem saved = ReadBack(copy.Path());
    EXPECT_EQ(saved.TrackTitle, QStringLiteral("Edited"));
    // The pictures besides the cover follow the cover options, not these.
    const bool texts = std::any_of(saved.NsItems.cbegin(), saved.NsItems.cend(), [](const TNsItem& i) { return !i.Picture; });
    EXPECT_EQ(texts, c.kept) << "remove before " << c.removeBefore << ", preserve " << c.preserve;
  }
}

TEST(TagEditing, AFailedSaveSaysWhyAndARemovalEmptiesTheTag) {
  TScopedCopy copy(QStringLiteral("stereo.flac"));
  TTagItem item = ReadBack(copy.Path());
  item.ImageFn = copy.Folder() + QStringLiteral("/gone.jpg");
  const TEditOutcome failed = SaveEditedTag(item, TSaveOptions::From(TProgramOptions(), copy.Folder()));
  EXPECT_FALSE(failed.Ok);
  EXPECT_FALSE(failed.ErrorMsg1.isEmpty());
  EXPECT_TRUE(failed.ErrorMsg2.contains(QLatin1String("gone.jpg"))) << failed.ErrorMsg2.toStdString();

  item.ImageFn.clear();
  item.TrackTitle = QStringLiteral("Before removal");
  ASSERT_TRUE(SaveEditedTag(item, TSaveOptions::From(TProgramOptions(), copy.Folder())).Ok);
  EXPECT_TRUE(RemoveTags(copy.Path()).Ok);
  EXPECT_TRUE(ReadBack(copy.Path()).TrackTitle.isEmpty());
  EXPECT_FALSE(RemoveTags(copy.Folder() + QStringLiteral("/missing.flac")).Ok);
}

TEST(TagEditing, StepsWrapAtBothEnds) {
  const struct {
    int index, count, previous, next;
  } cases[] = {{0, 3, 2, 1}, {1, 3, 0, 2}, {2, 3, 1, 0}, {-1, 3, 2, 0}, {5, 3, 2, 0}, {0, 1, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PreviousTrack(c.index, c.count), c.previous) << c.index << " of " << c.count;
    EXPECT_EQ(NextTrack(c.index, c.count), c.next) << c.index << " of " << c.count;
  }
}

TEST(TagEditing, TheCoverIsKeptAsStoredUnlessItMustChange) {
  const struct {
    bool held, changed;
    int width;
    bool resizeOption, removeBefore;
    TCoverSave expected;
  } cases[] = {
      {true, false, 200, true, false, TCoverSave::KeepStored},    // untouched, already the width
      {true, false, 500, false, false, TCoverSave::KeepStored},   // untouched, no resizing asked
      {false, false, 0, true, false, TCoverSave::KeepStored},     // none shown: pictures stay
      {true, false, 500, true, false, TCoverSave::KeepStored},    // the file's own cover is never resampled
      {true, true, 500, true, false, TCoverSave::WriteResized},   // a new cover is
      {true, true, 500, false, false, TCoverSave::WriteHeld},
      {true, true, 200, true, false, TCoverSave::WriteHeld},      // a new cover at the width
      {true, false, 500, true, true, TCoverSave::WriteHeld},      // rebuilt with the cover at its size
      {false, true, 0, true, false, TCoverSave::Remove},          // the user removed it
      {true, false, 200, true, true, TCoverSave::WriteHeld},      // the tag is rebuilt
      {false, false, 0, true, true, TCoverSave::Remove},
  };
  for (const auto& c : cases) {
    TProgramOptions options;
    options.CoverWidth = 200;
    options.ResizeCover = c.resizeOption;
    options.RemoveTagBefore = c.removeBefore;
    EXPECT_EQ(DecideCoverSave(c.held, c.changed, c.width, options), c.expected)
        << c.held << c.changed << " " << c.width << c.resizeOption << c.removeBefore;
  }
}
