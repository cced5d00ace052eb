// The background reader: results shown in order on the window's thread, nothing of a stopped
// run shown, every result either shown or let go, a left thread never waited for.
#include "BackgroundReader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Turns the event loop until `until` holds (the reader's closures run there).
template <class Predicate>
void RunUntil(Predicate until) {
  while (!until()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// A work that hands on `count` closures, counting what was shown, let go and handed on.
struct TCounts {
  std::atomic<int> Posted{0}, Dropped{0};
  int Shown = 0;
};
TBackgroundReader::TWork CountingWork(const std::shared_ptr<TCounts>& counts, int count,
                                      std::function<void(int)> onShow = {}) {
  return [counts, count, onShow](TBackgroundReader::TFeed& feed) {
    for (int i = 0; i < count; ++i) {
      ++counts->Posted;
      const bool taken = feed.Post(
          [counts, onShow, i] {
            ++counts->Shown;
            if (onShow) onShow(i);
          },
          [counts] { ++counts->Dropped; });
      if (!taken) return;
    }
  };
}
}  // namespace

TEST(BackgroundReader, ShowsEveryResultInOrderOnItsOwnThreadThenDone) {
  for (const int count : {0, 1, 7, 3000}) {
    TBackgroundReader reader;
    std::vector<qsizetype> order;
    bool done = false, elsewhere = false;
    reader.ReadInOrder<qsizetype>(
        count, [](qsizetype i) { return i * 3; },
        [&](qsizetype i, qsizetype& result) {
          elsewhere |= QThread::currentThread() != qApp->thread() || result != i * 3;
          order.push_back(i);
        },
        [&] { done = true; });
    EXPECT_TRUE(reader.Busy());
    RunUntil([&] { return done; });
    EXPECT_FALSE(reader.Busy());
    EXPECT_FALSE(elsewhere) << count;
    ASSERT_EQ(order.size(), size_t(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(order[size_t(i)], i);
  }
}

// Stopped from a shown closure (as a window does on a new folder), from outside, and by a new
// run started in a shown closure: nothing more of the run is shown, and every closure handed on
// was either shown or let go.
TEST(BackgroundReader, AStoppedRunShowsNothingMoreAndLetsGoOfTheRest) {
  enum class TStop { FromAShow, ByANewRun, ByTheEnd };
  for (const TStop how : {TStop::FromAShow, TStop::ByANewRun, TStop::ByTheEnd}) {
    auto counts = std::make_shared<TCounts>(), second = std::make_shared<TCounts>();
    bool secondDone = false;
    {
      TBackgroundReader reader;
      reader.Start(CountingWork(counts, 5000, [&](int i) {
        if (i != 9) return;
        if (how == TStop::FromAShow) reader.Stop();
        if (how == TStop::ByANewRun) reader.Start(CountingWork(second, 20), [&] { secondDone = true; });
      }));
      RunUntil([&] { return counts->Shown >= 10 && (how != TStop::ByANewRun || secondDone); });
    }
    QCoreApplication::processEvents();  // nothing of the first run may still come
    if (how != TStop::ByTheEnd) {
      EXPECT_EQ(counts->Shown, 10);
    }
    EXPECT_EQ(counts->Shown + counts->Dropped, counts->Posted) << int(how);
    if (how == TStop::ByANewRun) {
      EXPECT_EQ(second->Shown, 20);
    }
  }
}

// A work stuck in the file system does not hold the window: Stop returns while it is stuck, and
// when it comes back nothing of it is shown and its result is let go.
TEST(BackgroundReader, ALeftWorkIsNotWaitedForAndShowsNothing) {
  auto counts = std::make_shared<TCounts>();
  auto release = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  {
    TBackgroundReader reader(TBackgroundReader::TOnStop::Leave);
    reader.Start([counts, released, finished](TBackgroundReader::TFeed& feed) {
      released.wait();  // the stat that does not come back
      ++counts->Posted;
      feed.Post([counts] { ++counts->Shown; }, [counts] { ++counts->Dropped; });
      finished->set_value();
    });
    reader.Stop();
    EXPECT_FALSE(reader.Busy());
  }
  release->set_value();
  finished->get_future().wait();
  QCoreApplication::processEvents();
  EXPECT_EQ(counts->Shown, 0);
  EXPECT_EQ(counts->Dropped, 1);
}

TEST(BackgroundReader, TheWorkGivesWayToTheWindow) {
  const int window = getpriority(PRIO_PROCESS, gettid());
  int work = window;
  TBackgroundReader reader;
  bool done = false;
  reader.Start([&](TBackgroundReader::TFeed&) { work = getpriority(PRIO_PROCESS, gettid()); }, [&] { done = true; });
  RunUntil([&] { return done; });
  EXPECT_EQ(work, std::min(window + TBackgroundReader::kGiveWay, 19));
  EXPECT_EQ(getpriority(PRIO_PROCESS, gettid()), window);
}
