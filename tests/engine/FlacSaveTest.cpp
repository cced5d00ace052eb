/*
 * Tests how SaveTag and RemoveTag write FLAC metadata. Each test edits a private fixture copy
 * through the helper SaveWithEdits, then checks the result with ReadFlacLayout and by reading it
 * again with ReadQuietly. The tests cover an in-place write absorbed by padding, and a full
 * rewrite with fresh padding when the room is too small, far too large, or 1–3 bytes. They also
 * check that comment names and untouched bytes are kept, and that picture, application, seek table
 * and cue sheet blocks are carried over. Audio bytes must never change, links must be kept and
 * permissions too.
 */
#include "AudioFile.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Metadata block type numbers from the FLAC format, as they appear in each block header's type
// field.
enum { Padding = 1, Application = 2, SeekTable = 3, VorbisComment = 4, CueSheet = 5, Picture = 6 };

// Returns a block's body without its 4-byte header. The file is read again on every call, so the
// bytes are always those on disk now.
QByteArray BlockBytes(const QString& path, const TParsedFlac::Block& block) {
  return ReadAll(path).mid(block.pos + 4, block.length);
}

// Counts the first padding block only, header included, and gives 0 when the file has none.
qint64 PaddingTotal(const TParsedFlac& layout) {
  const TParsedFlac::Block* padding = layout.First(Padding);
  return padding ? padding->length + 4 : 0;
}
}  // namespace

TEST(FlacSave, SmallChangeIsWrittenInPlaceAndPaddingAbsorbsIt) {
  TScopedCopy copy(QStringLiteral("stereo.flac"));
  const TParsedFlac before = ReadFlacLayout(copy.Path());
  // "Hello again" is 6 bytes longer than "Hello", so the comment block grows by 6 and the padding
  // must shrink by the same 6. That keeps the file size and the audio offset unchanged.
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("Hello again"); }));
  const TParsedFlac after = ReadFlacLayout(copy.Path());
  EXPECT_EQ(QFileInfo(copy.Path()).size(), QFileInfo(FixturePath(QStringLiteral("stereo.flac"))).size());
  EXPECT_EQ(after.audioPos, before.audioPos);
  EXPECT_EQ(after.audio, before.audio);
  EXPECT_EQ(PaddingTotal(after), PaddingTotal(before) + (before.First(VorbisComment)->length -
                                                         after.First(VorbisComment)->length));
  // After the save, padding must still be the final block and carry the last-block flag.
  EXPECT_TRUE(after.blocks.back().last);
  EXPECT_EQ(after.blocks.back().type, Padding);
  EXPECT_EQ(ReadQuietly(copy.Path())->TrackTitle, QLatin1String("Hello again"));
}

TEST(FlacSave, CommentsKeepTheirNamesAndUntouchedOnesTheirBytes) {
  TScopedCopy copy(QStringLiteral("stereo.flac"));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.DiscNo = QStringLiteral("3"); }));
  const TParsedFlac layout = ReadFlacLayout(copy.Path());
  const QByteArray comments = BlockBytes(copy.Path(), *layout.First(VorbisComment));
  // A changed field stays under the name the file used; the others are written back as read.
  for (const char* entry : {"TITLE=Hello", "YEAR=1999", "DISC=3", "TRACK=7", "COMMENT=a=b=c",
                            "REPLAYGAIN_TRACK_GAIN=-6.54 dB"})
    EXPECT_TRUE(comments.contains(entry)) << entry;
  // The names listed here must not appear in the saved comment block.
  for (const char* gone : {"DISCNUMBER=", "Date=", "FOO="}) EXPECT_FALSE(comments.contains(gone)) << gone;
  // The changed DISC comment keeps its old position ahead of TRACK instead of moving to the end.
  EXPECT_LT(comments.indexOf("DISC=3"), comments.indexOf("TRACK=7"));  // in its old place
  const auto reread = ReadQuietly(copy.Path());
  EXPECT_EQ(reread->Released, QLatin1String("1999"));
  EXPECT_EQ(reread->DiscNo, QLatin1String("3"));
  EXPECT_EQ(reread->TrackNo, QLatin1String("7"));
  EXPECT_TRUE(reread->Vendor.startsWith(QLatin1String("reference libFLAC")));
}

TEST(FlacSave, EveryFieldAndUnicodeTextRoundTrips) {
  TScopedCopy copy(QStringLiteral("stereo.flac"));
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) {
    // Each slot gets a distinct non-ASCII value, so a value written to the wrong field or mangled
    // in UTF-8 shows up.
    for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot)
      f.SlotField(slot) = QStringLiteral("Ünïcødé ☃ %1").arg(slot);
    f.Lyrics = QStringLiteral("line one\nline two");
  }));
  const auto reread = ReadQuietly(copy.Path());
  // The loop leaves out the last slot; Lyrics, with its line break, is checked on its own.
  for (int slot = FirstItemSlot; slot < SlotLyrics; ++slot)
    EXPECT_EQ(reread->SlotField(slot), QStringLiteral("Ünïcødé ☃ %1").arg(slot)) << slot;
  EXPECT_EQ(reread->Lyrics, QLatin1String("line one\nline two"));
}

TEST(FlacSave, SavingTheSameFieldsAgainChangesNoByte) {
  TScopedCopy copy(QStringLiteral("cover.flac"));
  const auto edit = [](TAudioFile& f) {
    f.Genre = QStringLiteral("Tone");
    f.KeepImage = true;
  };
  // The first save may change the layout. The second save with the same edits must then reproduce
  // the file byte for byte, cover included.
  ASSERT_TRUE(SaveWithEdits(copy.Path(), edit));
  const QByteArray once = ReadAll(copy.Path());
  ASSERT_TRUE(SaveWithEdits(copy.Path(), edit));
  EXPECT_EQ(ReadAll(copy.Path()), once);
}

TEST(FlacSave, TooLittleRoomRewritesTheFileWithFreshPadding) {
  TScopedCopy copy(QStringLiteral("streaminfo-only.flac"));
  const TParsedFlac before = ReadFlacLayout(copy.Path());
  // Only STREAMINFO is present, so there is no padding to absorb a new comment block and the file
  // must be rewritten.
  ASSERT_EQ(before.blocks.size(), 1u);
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("New"); }));
  const TParsedFlac after = ReadFlacLayout(copy.Path());
  ASSERT_EQ(after.blocks.size(), 3u);
  EXPECT_FALSE(after.blocks[0].last);
  EXPECT_EQ(after.blocks[1].type, VorbisComment);
  // The fresh padding is 1024 bytes plus one byte per 1000 bytes of audio, rounded down. For
  // example, 50,000 audio bytes give 1074 bytes of padding, header included.
  EXPECT_EQ(PaddingTotal(after), 1024 + before.audio.size() / 1000);
  EXPECT_EQ(after.streamInfo, before.streamInfo);
  EXPECT_EQ(after.audio, before.audio);
  // The rewrite must leave no temporary file in the folder.
  EXPECT_EQ(FilesIn(copy.Folder()), QStringList{QStringLiteral("streaminfo-only.flac")});
}

TEST(FlacSave, FarTooMuchRoomIsReclaimedByARewrite) {
  TScopedCopy copy(QStringLiteral("large-padding.flac"));
  const TParsedFlac before = ReadFlacLayout(copy.Path());
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("Less roomy"); }));
  const TParsedFlac after = ReadFlacLayout(copy.Path());
  EXPECT_EQ(PaddingTotal(after), 1024 + before.audio.size() / 1000);
  // Besides the padding size check, the file must end up smaller than the fixture, so the surplus
  // room is really returned.
  EXPECT_LT(QFileInfo(copy.Path()).size(), QFileInfo(FixturePath(QStringLiteral("large-padding.flac"))).size());
  EXPECT_EQ(after.audio, before.audio);
}

TEST(FlacSave, RoomOfOneToThreeBytesCannotHoldPaddingSoTheFileIsRewritten) {
  for (int spare : {1, 2, 3}) {
    TScopedCopy copy(QStringLiteral("stereo.flac"));
    // An empty save first brings the file into the engine's own layout, so the padding measured
    // next is the engine's own.
    ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile&) {}));
    const TParsedFlac layout = ReadFlacLayout(copy.Path());
    // Each 'x' is one byte, so the comment grows by exactly the padding total minus the spare.
    // That leaves 1–3 bytes, too few for a 4-byte padding header. For example, padding of 1074
    // with a spare of 2 gives a grow of 1072.
    const qint64 grow = PaddingTotal(layout) - spare;
    ASSERT_TRUE(SaveWithEdits(copy.Path(), [&](TAudioFile& f) { f.Comment += QString(grow, u'x'); }));
    const TParsedFlac after = ReadFlacLayout(copy.Path());
    EXPECT_EQ(PaddingTotal(after), 1024 + layout.audio.size() / 1000) << spare;
    EXPECT_EQ(after.audio, layout.audio);
    // 5 is the length of the fixture's "a=b=c" comment, to which the x's were appended.
    EXPECT_EQ(ReadQuietly(copy.Path())->Comment.size(), 5 + grow);
  }
}

// The picture blocks' bytes; which pictures a save keeps, drops or replaces is the format
// contract's (FormatContractTest.cpp).
TEST(FlacSave, PictureBlocksKeptByteForByteOrLaidOutAsRegistered) {
  const QString jpeg = FixturePath(QStringLiteral("cover.jpg"));
  TScopedCopy original(QStringLiteral("cover.flac"));
  const TParsedFlac before = ReadFlacLayout(original.Path());
  // The reference bytes come from an untouched copy, because each branch below saves its own copy.
  const QByteArray originalPicture = BlockBytes(original.Path(), *before.First(Picture));

  {  // KeepImage without a new picture: the block stays byte for byte.
    TScopedCopy copy(QStringLiteral("cover.flac"));
    ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.KeepImage = true; }));
    const TParsedFlac after = ReadFlacLayout(copy.Path());
    ASSERT_EQ(after.Count(Picture), 1);
    EXPECT_EQ(BlockBytes(copy.Path(), *after.First(Picture)), originalPicture);
  }
  {  // Neither: the picture goes.
    TScopedCopy copy(QStringLiteral("cover.flac"));
    ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile&) {}));
    EXPECT_EQ(ReadFlacLayout(copy.Path()).Count(Picture), 0);
  }
  {  // A new picture: a front cover with the registered MIME type and the file's bytes.
    TScopedCopy copy(QStringLiteral("streaminfo-only.flac"));
    ASSERT_TRUE(SaveWithEdits(copy.Path(), [&](TAudioFile& f) {
      f.ImageFn = jpeg;
      f.ImageType = QStringLiteral("JPG");
    }));
    const TParsedFlac after = ReadFlacLayout(copy.Path());
    ASSERT_EQ(after.Count(Picture), 1);
    const QByteArray body = BlockBytes(copy.Path(), *after.First(Picture));
    // The body's first fields are checked byte for byte, and the MIME text must start at byte 8.
    // The picture data must end the block.
    EXPECT_EQ(body.left(4), QByteArray::fromHex("00000003"));
    EXPECT_EQ(body.mid(4, 4), QByteArray::fromHex("0000000a"));
    EXPECT_EQ(body.mid(8, 10), QByteArray("image/jpeg"));
    EXPECT_TRUE(body.endsWith(ReadAll(jpeg)));
  }
}

// A missing cover is one of the format contract's rows (FormatContractTest.cpp).
TEST(FlacSave, DamagedMetadataIsNotWritten) {
  TScopedCopy broken(QStringLiteral("no-frame-sync.flac"));
  const QByteArray brokenBytes = ReadAll(broken.Path());
  // The writer reads nothing first. SaveTag must notice the damage on its own, refuse, and leave
  // the bytes untouched.
  TAudioFile writer;
  writer.TrackTitle = QStringLiteral("x");
  EXPECT_FALSE(writer.SaveTag(broken.Path()));
  EXPECT_EQ(writer.ErrorMsg, QLatin1String("Metadata blocksize is incorrect. The file is corrupt!"));
  EXPECT_EQ(ReadAll(broken.Path()), brokenBytes);
}

TEST(FlacSave, EveryApplicationSeekTableAndCueSheetBlockIsCarriedOver) {
  TScopedCopy copy(QStringLiteral("blocks.flac"));
  const TParsedFlac before = ReadFlacLayout(copy.Path());
  ASSERT_EQ(before.Count(Application), 2);
  // Collects the bodies of the blocks that must survive, in file order. Comparing the lists
  // afterwards also checks their order.
  QList<QByteArray> kept;
  for (const auto& block : before.blocks)
    if (block.type == Application || block.type == SeekTable || block.type == CueSheet)
      kept << BlockBytes(copy.Path(), block);

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("Still blocks"); }));
  const TParsedFlac after = ReadFlacLayout(copy.Path());
  QList<QByteArray> carried;
  for (const auto& block : after.blocks)
    if (block.type == Application || block.type == SeekTable || block.type == CueSheet)
      carried << BlockBytes(copy.Path(), block);
  EXPECT_EQ(carried, kept);
  EXPECT_EQ(after.audio, before.audio);
}

// A writer with every field empty has no comments to store, so the save leaves no comment block
// behind.
TEST(FlacSave, SavingEveryFieldEmptyDropsTheCommentBlock) {
  TScopedCopy copy(QStringLiteral("blocks.flac"));
  TAudioFile writer;
  ASSERT_TRUE(writer.SaveTag(copy.Path())) << writer.ErrorMsg.toStdString();
  EXPECT_EQ(ReadFlacLayout(copy.Path()).Count(VorbisComment), 0);
}

TEST(FlacSave, RemovalDropsCommentsAndPictureButKeepsOtherBlocksAndAudio) {
  TScopedCopy copy(QStringLiteral("blocks.flac"));
  const TParsedFlac before = ReadFlacLayout(copy.Path());
  TAudioFile engine;
  // Both options are set so the test can show that removal still drops comments and pictures, and
  // that the caller's KeepImage value is not reset.
  engine.KeepImage = true;  // removal ignores the caller's keep options
  engine.PreserveTags = true;
  ASSERT_TRUE(engine.RemoveTag(copy.Path())) << engine.ErrorMsg.toStdString();
  const TParsedFlac after = ReadFlacLayout(copy.Path());
  EXPECT_EQ(after.Count(VorbisComment), 0);
  EXPECT_EQ(after.Count(Application), 2);
  EXPECT_EQ(after.Count(SeekTable), 1);
  EXPECT_EQ(after.Count(CueSheet), 1);
  EXPECT_EQ(after.audio, before.audio);
  EXPECT_TRUE(engine.KeepImage);

  TScopedCopy covered(QStringLiteral("cover.flac"));
  // A second fixture is used because blocks.flac holds no picture to remove.
  ASSERT_TRUE(TAudioFile().RemoveTag(covered.Path()));
  EXPECT_EQ(ReadFlacLayout(covered.Path()).Count(Picture), 0);
}

TEST(FlacSave, RewriteThroughALinkKeepsTheLinkAndThePermissions) {
  TScopedCopy copy(QStringLiteral("streaminfo-only.flac"));
  // An unusual mode is set so that a rewrite which recreated the file with default permissions
  // would be caught.
  QFile::setPermissions(copy.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  const QFileDevice::Permissions permissions = QFile::permissions(copy.Path());
  const QString link = copy.Folder() + QStringLiteral("/link.flac");
  ASSERT_TRUE(QFile::link(copy.Path(), link));
  // STREAMINFO alone forces a rewrite. Done through the link, it must leave the link in place and
  // write the new title into the file it points to.
  ASSERT_TRUE(SaveWithEdits(link, [](TAudioFile& f) { f.TrackTitle = QStringLiteral("Through a link"); }));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadQuietly(copy.Path())->TrackTitle, QLatin1String("Through a link"));
  EXPECT_EQ(QFile::permissions(copy.Path()), permissions);
}
