// The names of the journal's step files: every step number has one name, and a reader takes
// back exactly the numbers a writer gave, also past four digits.
// The digests the journal keeps come last.
#include "UndoStore.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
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
