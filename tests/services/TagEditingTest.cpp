// The editor's saving and stepping, without a window.
#include "MultiEditing.h"
#include "TagEditing.h"
#include "TagService.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {
// Reads the tag of the file at path into a fresh item. A failed read is reported with the item's
// second error text, but the test goes on with whatever was filled in.
TTagItem ReadBack(const QString& path) {
  TTagItem item;
  item.Filename = path;
  EXPECT_TRUE(ReadAudioTag(item)) << item.ErrorMsg2.toStdString();
  return item;
}
}  // namespace

// Each case sets two options and checks whether non-standard text items survive a save. Preserving
// keeps them, but removing the tag first takes them even when preserving is asked.
TEST(TagEditing, TheOptionsDecideWhatASaveKeeps) {
  const struct {
    bool removeBefore, preserve, kept;  // the non-standard items
  } cases[] = {{false, false, false}, {false, true, true}, {true, true, false}};  // removal takes them first
  for (const auto& c : cases) {
    // Each case works on its own copy of the fixture, so one case's save does not feed the next.
    TScopedCopy copy(QStringLiteral("tagged.wv"));
    TTagItem item = ReadBack(copy.Path());
    // Without non-standard items in the fixture, the cases that expect them gone would pass
    // trivially.
    ASSERT_FALSE(item.NsTaglist.isEmpty());
    item.TrackTitle = QStringLiteral("Edited");
    TProgramOptions options;
    options.RemoveTagBefore = c.removeBefore;
    options.PreserveTags = c.preserve;
    // The copy's folder serves as the save's temporary directory.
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
  // A cover path to a missing file makes the save fail, and the second error text names that file.
  item.ImageFn = copy.Folder() + QStringLiteral("/gone.jpg");
  const TEditOutcome failed = SaveEditedTag(item, TSaveOptions::From(TProgramOptions(), copy.Folder()));
  EXPECT_FALSE(failed.Ok);
  EXPECT_FALSE(failed.ErrorMsg1.isEmpty());
  EXPECT_TRUE(failed.ErrorMsg2.contains(QLatin1String("gone.jpg"))) << failed.ErrorMsg2.toStdString();

  // Once the cover is cleared, the save succeeds. Writing a title first makes the empty title
  // after removal a real change.
  item.ImageFn.clear();
  item.TrackTitle = QStringLiteral("Before removal");
  ASSERT_TRUE(SaveEditedTag(item, TSaveOptions::From(TProgramOptions(), copy.Folder())).Ok);
  EXPECT_TRUE(RemoveTags(copy.Path()).Ok);
  EXPECT_TRUE(ReadBack(copy.Path()).TrackTitle.isEmpty());
  // Removing the tag of a file that does not exist reports failure.
  EXPECT_FALSE(RemoveTags(copy.Folder() + QStringLiteral("/missing.flac")).Ok);
}

// Before 0 comes count - 1, and after the last track comes 0. An index outside 0..count-1, as -1
// or 5, steps back to the last track and forward to the first. With one track, both steps stay at
// 0.
TEST(TagEditing, StepsWrapAtBothEnds) {
  const struct {
    int index, count, previous, next;
  } cases[] = {{0, 3, 2, 1}, {1, 3, 0, 2}, {2, 3, 1, 0}, {-1, 3, 2, 0}, {5, 3, 2, 0}, {0, 1, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PreviousTrack(c.index, c.count), c.previous) << c.index << " of " << c.count;
    EXPECT_EQ(NextTrack(c.index, c.count), c.next) << c.index << " of " << c.count;
  }
}

// The table expects these rules. EachFilesOwn keeps the stored covers whatever the options. With
// no cover held, a change or a rebuilt tag means Remove. With a picture, an untouched panel keeps
// the stored cover unless the tag is rebuilt, which writes the held cover unresized. A changed
// picture is resized only when the option is on and its width differs from CoverWidth: 500 wide
// gives WriteResized, 200 wide gives WriteHeld.
TEST(TagEditing, TheCoverIsKeptAsStoredUnlessItMustChange) {
  constexpr TCoverHeld kNone = TCoverHeld::None, kPicture = TCoverHeld::Picture, kEach = TCoverHeld::EachFilesOwn;
  const struct {
    TCoverHeld held;
    bool changed;
    int width;
    bool resizeOption, removeBefore;
    TCoverSave expected;
  } cases[] = {
      {kPicture, false, 200, true, false, TCoverSave::KeepStored},    // untouched, already the width
      {kPicture, false, 500, false, false, TCoverSave::KeepStored},   // untouched, no resizing asked
      {kNone, false, 0, true, false, TCoverSave::KeepStored},         // none shown: pictures stay
      {kPicture, false, 500, true, false, TCoverSave::KeepStored},    // the file's own cover is never resampled
      {kPicture, true, 500, true, false, TCoverSave::WriteResized},   // a new cover is
      {kPicture, true, 500, false, false, TCoverSave::WriteHeld},
      {kPicture, true, 200, true, false, TCoverSave::WriteHeld},      // a new cover at the width
      {kPicture, false, 500, true, true, TCoverSave::WriteHeld},      // rebuilt with the cover at its size
      {kNone, true, 0, true, false, TCoverSave::Remove},              // the user removed it
      {kPicture, false, 200, true, true, TCoverSave::WriteHeld},      // the tag is rebuilt
      {kNone, false, 0, true, true, TCoverSave::Remove},
      // several files whose covers differ, the panel untouched: each keeps its own
      {kEach, false, 0, true, false, TCoverSave::KeepStored},
      {kEach, false, 0, false, false, TCoverSave::KeepStored},
      {kEach, false, 0, true, true, TCoverSave::KeepStored},          // not rebuilt from the empty panel
  };
  for (const auto& c : cases) {
    TProgramOptions options;
    // 200 is the width the 200 and 500 cases are measured against.
    options.CoverWidth = 200;
    options.ResizeCover = c.resizeOption;
    options.RemoveTagBefore = c.removeBefore;
    EXPECT_EQ(DecideCoverSave(c.held, c.changed, c.width, options), c.expected)
        << int(c.held) << c.changed << " " << c.width << c.resizeOption << c.removeBefore;
  }
}

// CheckTagField either puts the value to store in Accepted, or leaves Accepted empty and gives a
// refusal message with a reason.
TEST(TagEditing, ATypedValueIsStoredOrRefusedWithTheReason) {
  const struct {
    QString TTagItem::*field;
    const char* typed;
    const char* stored;  // nullptr: refused
    const char* reason;
  } cases[] = {
      {&TTagItem::Released, "1999", "1999", ""},
      {&TTagItem::Released, "1999-05", "1999-05", ""},
      {&TTagItem::Released, "1999-05-31", "1999-05-31", ""},
      {&TTagItem::Released, "99", nullptr, "Valid values are: YYYY or YYYY-MM or YYYY-MM-DD"},
      {&TTagItem::Released, "1999-5", nullptr, "Valid values are: YYYY or YYYY-MM or YYYY-MM-DD"},
      {&TTagItem::Released, "", "", ""},  // emptying a field is always allowed
      {&TTagItem::TrackNo, "3", "3", ""},
      {&TTagItem::TrackNo, "3/12", "3/12", ""},
      {&TTagItem::TrackNo, "3/", nullptr, "Valid values are: a number, or a number and the total as 3/12"},
      {&TTagItem::DiscNo, "one", nullptr, "Valid values are: a number, or a number and the total as 3/12"},
      {&TTagItem::DiscNo, "1/2", "1/2", ""},
      {&TTagItem::BPM, "0", "", ""},  // the tempo editor's empty value
      {&TTagItem::BPM, "1", "1", ""},
      {&TTagItem::BPM, "120", "120", ""},
      {&TTagItem::BPM, "121", nullptr, "Valid range is 1 to 120"},
      {&TTagItem::BPM, "-4", nullptr, "Valid range is 1 to 120"},
      {&TTagItem::TrackTitle, "99", "99", ""},  // other fields take any text
      {&TTagItem::Comment, "3/", "3/", ""},
  };
  for (const auto& c : cases) {
    const QString typed = QString::fromUtf8(c.typed);
    const TFieldCheck check = CheckTagField(c.field, typed);
    // Asserting here stops the test before an empty Accepted is dereferenced.
    ASSERT_EQ(check.Accepted.has_value(), c.stored != nullptr) << c.typed;
    if (c.stored) {
      EXPECT_EQ(*check.Accepted, QString::fromUtf8(c.stored)) << c.typed;
      continue;
    }
    // The refusal quotes the typed text: typing 99 into Released gives Incorrect value "99".
    EXPECT_EQ(check.Refused, QStringLiteral("Incorrect value \"%1\".").arg(typed));
    EXPECT_EQ(check.Reason, QString::fromUtf8(c.reason)) << c.typed;
  }
}

// FieldsChanged compares trimmed values with case kept, so " Song\t" against "Song" is no change
// but "Bach" against "bach" is one. A Compilation of "0" against "" counts as a change, and
// ImageFn is not compared.
TEST(TagEditing, OnlyARealEditIsAChange) {
  const struct {
    QString TagInfoRecord::*field;
    const char* stored;
    const char* shown;
    bool changed;
  } cases[] = {
      {&TagInfoRecord::TrackTitle, "Song", "Song", false},
      {&TagInfoRecord::TrackTitle, " Song\t", "Song", false},  // the grid shows a value trimmed
      {&TagInfoRecord::TrackTitle, "Song", "Song 2", true},
      {&TagInfoRecord::Lyrics, "", "la", true},
      {&TagInfoRecord::Lyrics, "la", "", true},
      {&TagInfoRecord::ComposerSort, "Bach", "bach", true},
      {&TagInfoRecord::Compilation, "1", "1", false},
      {&TagInfoRecord::Compilation, "", "1", true},
      {&TagInfoRecord::Compilation, "0", "", true},  // the box saves "1" or nothing
      {&TagInfoRecord::ImageFn, "a.jpg", "", false},  // the cover panel says whether the cover changed
  };
  for (const auto& c : cases) {
    // Each case sets one field, and all other fields are empty in both records, so only that field
    // can differ.
    TagInfoRecord stored, shown;
    stored.*c.field = QString::fromUtf8(c.stored);
    shown.*c.field = QString::fromUtf8(c.shown);
    EXPECT_EQ(FieldsChanged(stored, shown), c.changed) << '"' << c.stored << "\" -> \"" << c.shown << '"';
  }
}

// ItemToSave builds the item to write from the shown record, the file's path and identity, and the
// save options. A BPM of "0" is saved as empty, the cover path is dropped, and line breaks in the
// lyrics pass through unchanged.
TEST(TagEditing, TheSavedItemHoldsTheFieldsTheFileAndTheOptions) {
  const struct {
    const char* bpm;
    const char* savedBpm;
  } cases[] = {{"", ""}, {"0", ""}, {"96", "96"}};
  for (const auto& c : cases) {
    TTagItem read;
    read.TrackTitle = QStringLiteral("Read title");
    read.ImageFn = QStringLiteral("/tmp/readcover.jpg");
    // RecordFromItem carries the cover path over, so the empty ImageFn in the saved item comes
    // from ItemToSave.
    TagInfoRecord shown = RecordFromItem(read);
    EXPECT_EQ(shown.ImageFn, read.ImageFn);
    shown.TrackTitle = QStringLiteral("Edited");
    shown.Lyrics = QStringLiteral("line\r\nline");
    shown.Compilation = QStringLiteral("1");
    shown.BPM = QString::fromUtf8(c.bpm);
    TFileIdentity identity;
    identity.Inode = 42;
    TProgramOptions options;
    options.WriteFormat = true;
    options.PreserveTags = false;
    const TTagItem item = ItemToSave(shown, QStringLiteral("/music/a.flac"), identity,
                                     TSaveOptions::From(options, QStringLiteral("/tmp/run/")));
    EXPECT_EQ(item.TrackTitle, QStringLiteral("Edited"));
    EXPECT_EQ(item.Lyrics, QStringLiteral("line\r\nline"));
    EXPECT_EQ(item.Compilation, QStringLiteral("1"));
    EXPECT_EQ(item.BPM, QString::fromUtf8(c.savedBpm));
    EXPECT_TRUE(item.ImageFn.isEmpty());  // the cover is the panel's to add
    EXPECT_EQ(item.Filename, QStringLiteral("/music/a.flac"));
    EXPECT_EQ(item.ReadIdentity.Inode, 42u);
    EXPECT_TRUE(item.WriteFormat);
    EXPECT_FALSE(item.PreserveTags);
    // TmpDir is the folder given to TSaveOptions::From, trailing slash included.
    EXPECT_EQ(item.TmpDir, QStringLiteral("/tmp/run/"));
  }
}

// MultiEdits returns the fields whose shown value is to be written to every file. A field still
// listed as different is skipped. Any other field is an edit unless its shown value matches every
// file once trimmed: "Album" matches both "Album" and "Album ".
TEST(TagEditing, SeveralFilesTakeOnlyTheEditedFields) {
  QList<TTagItem> items(2);
  items[0].AlbumTitle = QStringLiteral("Album");
  items[1].AlbumTitle = QStringLiteral("Album ");  // the same once trimmed
  items[0].TrackTitle = QStringLiteral("One");
  items[1].TrackTitle = QStringLiteral("Two");
  items[0].Compilation = items[1].Compilation = QStringLiteral("1");
  const struct {
    QString TagInfoRecord::*field;
    const char* shown;
    bool different;     // the field still shows "<different values>"
    bool edited;
  } cases[] = {
      {&TagInfoRecord::AlbumTitle, "Album", false, false},
      {&TagInfoRecord::AlbumTitle, "Other", false, true},
      {&TagInfoRecord::TrackTitle, "", true, false},
      {&TagInfoRecord::TrackTitle, "Same", false, true},
      {&TagInfoRecord::TrackTitle, "", false, true},  // typed over the marker and emptied
      {&TagInfoRecord::Compilation, "", false, true},
      {&TagInfoRecord::Compilation, "", true, false},
  };
  for (const auto& c : cases) {
    TagInfoRecord shown;
    shown.AlbumTitle = QStringLiteral("Album");
    shown.Compilation = QStringLiteral("1");
    shown.*c.field = QString::fromUtf8(c.shown);
    QList<TItemField> different;
    // RecordField maps the record member to the matching TTagItem member, which is what the
    // different list holds.
    if (c.different) different << RecordField(c.field).Item;
    // The two files have different track titles. So every case except the track-title ones lists
    // that field as different, which keeps the empty shown title from counting as an edit.
    if (c.field != &TagInfoRecord::TrackTitle) different << &TTagItem::TrackTitle;
    const QList<TFieldEdit> edits = MultiEdits(items, shown, different);
    // At most one edit is expected, holding the case's field and its shown text. The shown
    // AlbumTitle and Compilation otherwise match both files.
    const QList<TFieldEdit> expected = c.edited ? QList<TFieldEdit>{{RecordField(c.field).Item, QString::fromUtf8(c.shown)}}
                                                : QList<TFieldEdit>{};
    EXPECT_EQ(edits, expected) << c.shown << " different " << c.different;
  }

  TTagItem cover;
  cover.ImageType = QStringLiteral("jpg");
  TProgramOptions options;
  options.RemoveTagBefore = true;
  for (const bool keepImage : {true, false}) {  // the cover panel's part of the write options
    TSaveOptions save = TSaveOptions::From(options, QStringLiteral("/tmp/run/"));
    save.Write.KeepImage = keepImage;
    // ItemsToSave applies the edits to each file's item. It copies the cover's image type,
    // KeepImage from the write options and RemoveBefore from RemoveTagBefore, and leaves unedited
    // fields as each file had them.
    const QList<TTagItem> saved = ItemsToSave(items, {{&TTagItem::AlbumTitle, QStringLiteral("New")}}, cover, save);
    ASSERT_EQ(saved.size(), 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(saved[i].AlbumTitle, QStringLiteral("New"));
      EXPECT_EQ(saved[i].TrackTitle, items[i].TrackTitle);  // each file keeps its own
      EXPECT_EQ(saved[i].ImageType, cover.ImageType);
      EXPECT_EQ(saved[i].KeepImage, keepImage);
      EXPECT_TRUE(saved[i].RemoveBefore);
    }
  }
}

// Both WAV fixtures, with and without a tag, give false; the FLAC, MP3, WMA and M4A fixtures give
// true.
TEST(TagEditing, TheCoverOfAWavFileIsNotEditable) {
  const struct {
    const char* fixture;
    bool editable;
  } cases[] = {{"stereo.wav", false}, {"tagged.wav", false}, {"stereo.flac", true},
               {"tagged-v23.mp3", true}, {"stereo.wma", true},        {"aac.m4a", true}};
  for (const auto& c : cases) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    EXPECT_EQ(CoverEditable(ReadBack(copy.Path())), c.editable) << c.fixture;
  }
}

// MemoText turns each CR LF, CR or LF into LF for the memo and keeps one break style for saving,
// and StoredText writes the typed LFs back in that style. The style comes from the first CR found:
// CR then LF gives CR LF, a lone CR gives CR, and text with no CR, or empty text, gets LF. For
// example, "a\nb\r\nc\rd" finds CR LF, so all breaks return as CR LF.
TEST(TagEditing, AnEditedTextKeepsTheLineBreaksItCameWith) {
  const struct {
    const char* stored;
    const char* edited;     // as the memo shows it
    const char* lineBreak;
    const char* typed;      // what the user leaves in the memo
    const char* saved;
  } cases[] = {
      {"a\r\nb", "a\nb", "\r\n", "a\nb\nc", "a\r\nb\r\nc"},
      {"a\rb", "a\nb", "\r", "a\nb\nc", "a\rb\rc"},
      {"a\nb", "a\nb", "\n", "a\nb\nc", "a\nb\nc"},
      {"", "", "\n", "x\ny", "x\ny"},
      {"one line", "one line", "\n", "one line", "one line"},
      {"a\nb\r\nc\rd", "a\nb\nc\nd", "\r\n", "a\nb\nc\nd", "a\r\nb\r\nc\r\nd"},  // the first CR decides
      {"a\rb\r\nc", "a\nb\nc", "\r", "a\nb", "a\rb"},
      {"a\r\n\r\nb", "a\n\nb", "\r\n", "a\n\nb", "a\r\n\r\nb"},
      {"end\r", "end\n", "\r", "end\n", "end\r"},
  };
  for (const auto& c : cases) {
    const TMemoText memo = MemoText(QString::fromUtf8(c.stored));
    EXPECT_EQ(memo.Edited, QString::fromUtf8(c.edited)) << c.stored;
    EXPECT_EQ(memo.LineBreak, QString::fromUtf8(c.lineBreak)) << c.stored;
    EXPECT_EQ(StoredText({QString::fromUtf8(c.typed), memo.LineBreak}), QString::fromUtf8(c.saved)) << c.stored;
  }
}

// RemovalText lists what goes besides the fields, in a fixed order. The cover is named when one is
// shown or the read file has an image type. Then comes the count of non-standard items, then the
// ReplayGain values when either gain is set. The unsaved-changes sentence follows after <BR>.
TEST(TagEditing, TheRemovalQuestionNamesWhatGoesWithTheTag) {
  const struct {
    bool coverShown;
    const char* imageType;  // of the file read
    int nsItems;
    const char* trackGain;
    const char* albumGain;
    bool unsaved;
    const char* expected;
  } cases[] = {
      {false, "", 0, "", "", false, "This removes every tag field."},
      {true, "", 0, "", "", false, "This removes every tag field, the cover."},  // a cover the user brought
      {false, "jpg", 0, "", "", false, "This removes every tag field, the cover."},  // stored, not shown
      {false, "", 3, "", "", false, "This removes every tag field, 3 non-standard item(s)."},
      {false, "", 0, "-6.5 dB", "", false, "This removes every tag field, the ReplayGain values."},
      {false, "", 0, "", "-7.1 dB", false, "This removes every tag field, the ReplayGain values."},
      {false, "", 0, "", "", true, "This removes every tag field.<BR>Your unsaved changes are lost too."},
      {true, "png", 1, "-1 dB", "-2 dB", true,
       "This removes every tag field, the cover, 1 non-standard item(s), the ReplayGain values."
       "<BR>Your unsaved changes are lost too."},
  };
  for (const auto& c : cases) {
    TTagItem read;
    read.ImageType = QString::fromUtf8(c.imageType);
    // Only the number of items matters here; their names and values do not.
    for (int i = 0; i < c.nsItems; ++i) read.NsItems.append({QStringLiteral("X%1").arg(i), QStringLiteral("v")});
    read.TrackGain = QString::fromUtf8(c.trackGain);
    read.AlbumGain = QString::fromUtf8(c.albumGain);
    EXPECT_EQ(RemovalText(read, c.coverShown, c.unsaved), QString::fromUtf8(c.expected)) << c.expected;
  }
}

// AudioPanelRows gives AudioType first, then TrackGain when a track gain is set, then Tagsize when
// a size is set; blank values such as Encoder get no row. The size row names TagType and adds
// APEv2 when an APE tag exists and TagType is not already APEv2. With no type, it shows the size
// alone. The gain row adds the peak and ReplayGainT with six decimals, so 0.41f prints as
// 0.410000.
TEST(TagEditing, TheAudioPanelNamesTheTagsOfTheSizeAndTheGainsFactor) {
  const struct {
    bool id3v2, ape;
    const char *tagType, *tagSize, *trackGain, *expectedSize, *expectedGain;  // "": no row
  } cases[] = {
      {true, true, "ID3v2.3", "1,234 bytes", "", "1,234 bytes (ID3v2.3 + APEv2)", ""},
      {true, false, "ID3v2.4", "1,234 bytes", "", "1,234 bytes (ID3v2.4)", ""},
      {false, true, "APEv2", "96 bytes", "", "96 bytes (APEv2)", ""},  // its own name once
      {false, false, "Vorbis", "310 bytes", "", "310 bytes (Vorbis)", ""},
      {false, false, "", "310 bytes", "", "310 bytes", ""},
      {true, false, "ID3v2.3", "", "", "", ""},  // no size: no row
      {false, false, "", "", "-7.72 dB", "", "-7.72 dB (Peak 0.98) (Gain 0.410000)"},
  };
  for (const auto& c : cases) {
    TTagItem read;
    read.AudioType = QStringLiteral("MPEG 1 Layer III");
    read.Encoder = QStringLiteral("  ");  // a blank value: no row
    read.ID3v2exist = c.id3v2;
    read.APEexist = c.ape;
    read.TagType = QString::fromLatin1(c.tagType);
    read.TagSize = QString::fromLatin1(c.tagSize);
    read.TrackGain = QString::fromLatin1(c.trackGain);
    read.TrackPeak = QStringLiteral("0.98");
    read.ReplayGainT = 0.41f;
    QStringList captions, texts;
    for (const TAudioRow& row : AudioPanelRows(read)) {
      captions << row.Caption;
      texts << row.Text;
    }
    QStringList expectedCaptions{QStringLiteral("AudioType")}, expectedTexts{read.AudioType};
    for (const auto& [caption, text] : {std::pair{"TrackGain", c.expectedGain}, std::pair{"Tagsize", c.expectedSize}}) {
      // An empty expected text means that row must be absent.
      if (!*text) continue;
      expectedCaptions << QString::fromLatin1(caption);
      expectedTexts << QString::fromLatin1(text);
    }
    EXPECT_EQ(captions, expectedCaptions) << c.tagSize << c.trackGain;
    EXPECT_EQ(texts, expectedTexts) << c.tagSize << c.trackGain;
  }
}
