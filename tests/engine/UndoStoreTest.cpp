// The names of the journal's step files: every step number has one name, and a reader takes
// back exactly the numbers a writer gave, also past four digits. A batch's records file.
// The digests the journal keeps, and undo of entries hashed either way, come last.
#include "AudioFile.h"
#include "Sha256.h"
#include "TestFiles.h"
#include "UndoJournal.h"
#include "UndoRecord.h"
#include "UndoStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <functional>
#include <cctype>

namespace {
struct TNameCase {
  const char* name;
  int number;  // -1: no record's name
};

class StepNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(StepNames, AreReadAsTheNumberTheyWereWrittenFor) {
  const TNameCase c = GetParam();
  EXPECT_EQ(UndoStore::StepNumber(c.name), c.number);
  if (c.number > 0) {
    EXPECT_EQ(UndoStore::StepName(c.number, ".rec"), QByteArray(c.name));
  }
}

INSTANTIATE_TEST_SUITE_P(
    UndoStore, StepNames,
    ::testing::Values(TNameCase{"s0001.rec", 1}, TNameCase{"s0420.rec", 420}, TNameCase{"s9999.rec", 9999},
                      TNameCase{"s10000.rec", 10000}, TNameCase{"s123456.rec", 123456},
                      TNameCase{"s2147483647.rec", -1},  // more digits than a step number has
                      TNameCase{"s00001.rec", -1}, TNameCase{"s001.rec", -1}, TNameCase{"s0000.rec", -1},
                      TNameCase{"s0001.done", -1}, TNameCase{"s0001.rec.part", -1}, TNameCase{"s00a1.rec", -1},
                      TNameCase{"s-001.rec", -1}, TNameCase{"s.rec", -1}, TNameCase{"marks-1", -1},
                      TNameCase{"complete", -1}),
    [](const ::testing::TestParamInfo<TNameCase>& info) {
      std::string name = info.param.name;
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(uchar(c)); }, '_');
      return name;
    });

TEST(UndoStore, StepNamesSortByNumberOnlyWithinFourDigits) {
  // Why the reader orders steps by number, not by name.
  EXPECT_GT(UndoStore::StepName(9999, ".rec"), UndoStore::StepName(10000, ".rec"));
  EXPECT_EQ(UndoStore::StepName(10000, ".done"), QByteArray("s10000.done"));
}
// A batch's records file: its frames are read up to the first that is not whole, and a record
// whose writing failed (step 0) is passed over by its length. Frames of earlier builds, checked
// with SHA-256, are read too.
struct TFramesCase {
  const char* what;
  std::function<void(QByteArray&)> spoil;  // applied to three frames of steps 1, 2, 3
  QList<int> steps;
};

TEST(UndoStore, RecordFramesAreReadUpToTheFirstThatIsNotWhole) {
  const QByteArray record(100, 'r');
  const qint64 second = UndoStore::kFrameBytes + record.size();  // where the second frame starts
  const auto at = [&](qint64 pos, const QByteArray& bytes) { return [=](QByteArray& file) { file.replace(pos, bytes.size(), bytes); }; };
  const auto flip = [&](qint64 pos) { return [=](QByteArray& file) { file[pos] = char(file[pos] ^ 1); }; };
  const TFramesCase cases[] = {
      {"whole", [](QByteArray&) {}, {1, 2, 3}},
      {"the last record cut short", [](QByteArray& file) { file.chop(1); }, {1, 2}},
      {"the second frame cut short", [&](QByteArray& file) { file.truncate(second + 10); }, {1}},
      {"the second frame's length spoilt", flip(second + 8), {1}},
      {"the second frame's check spoilt", flip(second + 17), {1}},
      {"the second frame zeroed", at(second, QByteArray(UndoStore::kFrameBytes, '\0')), {1}},
      {"the second record not written whole", at(second, UndoStore::EncodeFrame(0, record.size())), {1, 0, 3}},
      {"a step past the largest number", at(second, UndoStore::EncodeFrame(-1, record.size())), {1}},
      {"a length past the file", at(second, UndoStore::EncodeFrame(2, 1'000'000)), {1}},
      {"the second frame checked as earlier builds did", at(second + 16, TSha256::Of(UndoStore::EncodeFrame(2, record.size()).left(16)).left(8)), {1, 2, 3}},
  };
  for (const TFramesCase& c : cases) {
    QByteArray bytes;
    for (int step = 1; step <= 3; ++step) bytes += UndoStore::EncodeFrame(step, record.size()) + record;
    c.spoil(bytes);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(bytes);
    file.flush();
    TFileSource source(file.fileName());
    QList<int> steps;
    for (const UndoStore::TFrame& frame : UndoStore::ReadFrames(source)) {
      steps << frame.Step;
      EXPECT_EQ(frame.Length, record.size()) << c.what;
      EXPECT_EQ(frame.At % second, UndoStore::kFrameBytes) << c.what;
    }
    EXPECT_EQ(steps, c.steps) << c.what;
  }
}
}  // namespace

// The journal's digests come from the system's crypto library, loaded when first needed: the
// published SHA-256 values, whole or added in pieces.
TEST(Sha256, GivesThePublishedDigestsWholeOrInPieces) {
  const struct {
    QByteArray data;
    const char* digest;
  } cases[] = {
      {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {QByteArray("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {QByteArray(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TSha256::Of(c.data).toHex(), QByteArray(c.digest));
    TSha256 pieces;
    for (qsizetype at = 0; at < c.data.size(); at += 4099) pieces.AddData(QByteArrayView(c.data).sliced(at, std::min<qsizetype>(4099, c.data.size() - at)));
    EXPECT_EQ(pieces.Result().toHex(), QByteArray(c.digest));
  }
}

// Entries whose records hash contents with SHA-256 (as earlier builds wrote them) and entries
// hashing with XXH3 are both undone byte for byte: a single save, and a batch with a file written
// in place and one rewritten.
TEST(UndoJournal, EntriesOfEitherContentHashAreUndoneByteForByte) {
  struct TRestore {
    ~TRestore() {
      SetNewContentHash(TContentHash::Xxh3);
      SetUndoFolder(QString());
    }
  } restore;
  for (const TContentHash kind : {TContentHash::Sha256, TContentHash::Xxh3}) {
    QTemporaryDir journal;
    SetUndoFolder(journal.path());
    SetNewContentHash(kind);
    TScopedCopy single(QStringLiteral("stereo.ape")), inPlace(QStringLiteral("stereo.flac")), rewritten(QStringLiteral("stereo.ogg"));
    const QList<const TScopedCopy*> files{&single, &inPlace, &rewritten};
    QList<QByteArray> before;
    for (const TScopedCopy* file : files) before << ReadAll(file->Path());
    const auto retitle = [](const QString& path) {
      TAudioFile writer;
      writer.TrackTitle = QStringLiteral("Retitled");
      return writer.SaveTag(path);
    };
    {
      TUndoOperation operation(QStringLiteral("tags"));
      ASSERT_TRUE(retitle(single.Path()));
    }
    {
      TUndoOperation batch(QStringLiteral("tags"), [](const QString& file, const QString& message) {
        ADD_FAILURE() << file.toStdString() << ": " << message.toStdString();
      });
      ASSERT_TRUE(retitle(inPlace.Path()));
      ASSERT_TRUE(retitle(rewritten.Path()));
    }
    SetNewContentHash(TContentHash::Xxh3);  // undone by the present build
    const QList<TUndoEntry> entries = UndoEntries();
    ASSERT_EQ(entries.size(), 2);
    for (const TUndoEntry& entry : entries) {
      const TUndoOutcome outcome = UndoOperation(entry, false);
      EXPECT_EQ(outcome.Problems, QStringList()) << int(kind);
    }
    for (qsizetype k = 0; k < files.size(); ++k) EXPECT_EQ(ReadAll(files[k]->Path()), before[k]) << int(kind) << " file " << k;
  }
}

// A held-back in-place step's two hashes, the new one from the pieces the change touches: they
// equal the hashes of the content as it is and of the spliced content built whole, with the
// change anywhere (the start, the end, across the 1 MiB pieces, the same size or not, a cut, an
// insertion into an empty file, a file of whole pieces).
TEST(UndoJournal, SpliceHashesEqualTheHashesOfTheWholeContents) {
  QByteArray content(2'600'000, Qt::Uninitialized);
  for (qsizetype k = 0; k < content.size(); ++k) content[k] = char(k * 31 + k / 977);
  const struct {
    qint64 size, pos, resume;
    QByteArray data;
  } cases[] = {
      {2'500'000, 0, 10, "a new tag at the start"},
      {2'500'000, (1 << 20) - 5, (1 << 20) + 5, "across the first read's end"},
      {2'500'000, 2'400'000, 2'500'000, {}},  // a cut
      {2'500'000, 2'500'000, 2'500'000, "appended"},
      {2'500'000, 1 << 20, 1 << 20, "inserted at a read's end"},
      {2'500'000, (1 << 20) - 3, (1 << 20) + 3, "same 6"},  // in place across a piece's end
      {2'500'000, 1'500'000, 1'500'010, "grown in the middle"},
      {2'500'000, 2'100'000, 2'100'002, "ab"},
      {2 << 20, (2 << 20) - 4, 2 << 20, "tail"},
      {2 << 20, 1'000'000, 1'000'000, {}},  // nothing changes
      {2'500'000, 100, 100 + (1 << 20) + 7, QByteArray((1 << 20) + 7, 'c')},  // a cover in place over a piece
      {0, 0, 0, "into an empty file"},
  };
  for (const TContentHash kind : {TContentHash::Sha256, TContentHash::Xxh3}) {
    for (const auto& c : cases) {
      QTemporaryDir dir;
      const QString path = dir.filePath(QStringLiteral("f"));
      const QByteArray old = content.left(c.size);
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(old) == old.size());
      out.close();
      const QString spliced = dir.filePath(QStringLiteral("spliced"));
      QFile whole(spliced);
      const QByteArray expected = old.left(c.pos) + c.data + old.mid(c.resume);
      ASSERT_TRUE(whole.open(QIODevice::WriteOnly) && whole.write(expected) == expected.size());
      whole.close();
      TFileSource source(path), built(spliced);
      QByteArray after;
      EXPECT_EQ(HashesOfSplice(source, c.pos, c.data, c.resume, kind, after), HashOf(source, kind)) << c.pos;
      EXPECT_EQ(after, HashOf(built, kind)) << c.pos << " " << int(kind);
    }
  }
}
