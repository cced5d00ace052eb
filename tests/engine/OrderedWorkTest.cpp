// Reading on several threads: results in order, within their window, and the same as one
// thread's; the engine's readers share nothing between threads.
#include "OrderedWork.h"
#include "TagItem.h"
#include "TagService.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <variant>

namespace {
// One scenario for ForEachInOrder: item count, threads, read-ahead window, deliveries before
// stopping, and items per batch.
struct TOrderCase {
  qsizetype count;
  int threads;
  qsizetype window;
  qsizetype stopAfter;  // deliveries before stopping; count to run to the end
  qsizetype batch = 1;
};

class OrderedWorkTest : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(OrderedWorkTest, DeliversInOrderWithinTheWindowAndStopsWhenAsked) {
  const TOrderCase c = GetParam();
  std::atomic<qsizetype> waiting{0}, mostWaiting{0}, started{0};
  std::vector<qsizetype> delivered;
  ForEachInOrder<qsizetype>(
      c.count,
      [&](qsizetype i) {
        // waiting counts results produced but not yet delivered; mostWaiting records its peak.
        ++started;
        const qsizetype now = ++waiting;
        // This raises the peak only when now is higher. A failed compare_exchange_weak reloads
        // seen, so the loop ends once seen is at least now.
        for (qsizetype seen = mostWaiting; now > seen && !mostWaiting.compare_exchange_weak(seen, now);) {
        }
        return i * 3;
      },
      [&](qsizetype i, qsizetype& result) {
        --waiting;
        EXPECT_EQ(result, i * 3);
        delivered.push_back(i);
        // Returning false asks ForEachInOrder to stop after this delivery.
        return qsizetype(delivered.size()) < c.stopAfter;
      },
      c.threads, c.window, c.batch);
  const qsizetype expected = std::min(c.count, c.stopAfter);
  ASSERT_EQ(qsizetype(delivered.size()), expected);
  for (qsizetype i = 0; i < expected; ++i) EXPECT_EQ(delivered[size_t(i)], i);
  // Results waiting for delivery never exceed the larger of window and threads, plus one batch.
  EXPECT_LE(mostWaiting.load(), std::max<qsizetype>(c.window, c.threads) + c.batch);
  // a stop leaves at most the window's worth read ahead, beyond the rest of its batch
  EXPECT_LE(started.load(), expected + std::max<qsizetype>(c.window, c.threads) + c.batch - 1);
}

// The cases cover: no items; a single item; one thread; a window smaller than the thread count;
// stopping after one or ten items; batches that don't divide the count (5003 by 8, 7 by 5); and a
// batch larger than the count (2 by 16).
INSTANTIATE_TEST_SUITE_P(Cases, OrderedWorkTest,
                         ::testing::Values(TOrderCase{0, 2, 8, 0}, TOrderCase{1, 2, 8, 1}, TOrderCase{5000, 1, 8, 5000},
                                           TOrderCase{5000, 2, 8, 5000}, TOrderCase{5000, 4, 3, 5000},
                                           TOrderCase{5000, 3, 64, 5000}, TOrderCase{5000, 2, 8, 10},
                                           TOrderCase{5000, 4, 64, 1}, TOrderCase{5000, 2, 64, 5000, 16},
                                           TOrderCase{5003, 3, 8, 5003, 8}, TOrderCase{7, 2, 8, 7, 5},
                                           TOrderCase{5000, 2, 8, 10, 4}, TOrderCase{5000, 4, 3, 5000, 9},
                                           TOrderCase{2, 2, 64, 2, 16}));

// Every property is turned into text through its member pointer and QVariant, one per line, after
// both error messages. Two reads then compare as a single string.
QString Dump(const TTagItem& item) {
  QString text = item.ErrorMsg1 + item.ErrorMsg2;
  for (const TTagItemProperty& property : TagItemProperties())
    std::visit([&](auto member) { text += QVariant(item.*member).toString() + u'\n'; }, property.member);
  return text;
}

// Every format, read over and over on four threads, gives what one thread read.
TEST(ConcurrentReads, EveryFormatReadsOnSeveralThreadsAsOnOne) {
  const QStringList fixtures = {"cover.flac",    "stereo.ogg", "cover-base64.ogg", "tagged-v24.mp3", "id3v23-unsync.mp3",
                                "stereo.ape",    "stereo.mpc", "adts-cbr.aac",     "aac.m4a",        "tagged-alac.m4a",
                                "tagged.tta",    "tagged.wv",  "tagged.wma",       "tagged.wav",     "riff-with-id3.wav",
                                "broken-stco.m4a", "bad-marker.flac"};
  // The fixture cycles with i modulo 17, and the second flag is set on every third index.
  const auto read = [&](qsizetype i) {
    TTagItem item;
    item.Filename = FixturePath(fixtures.at(i % fixtures.size()));
    ReadAudioTag(item, false, i % 3 == 0);
    return Dump(item);
  };
  QStringList alone;
  // The 51 single-threaded reads cover each pairing of fixture and flag once, since 51 = 3 × 17.
  // So i modulo 51 matches i on both cycles.
  for (qsizetype i = 0; i < 3 * fixtures.size(); ++i) alone << read(i);
  // 680 reads run on 4 threads with a window of 16; each is checked against the single-threaded
  // dump for the same index.
  ForEachInOrder<QString>(
      40 * fixtures.size(), read,
      [&](qsizetype i, QString& dump) {
        EXPECT_EQ(dump, alone.at(i % alone.size())) << fixtures.at(i % fixtures.size()).toStdString();
        return true;
      },
      4, 16);
}
}  // namespace
