#include "BackgroundReader.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {
struct TItem {
  TBackgroundReader::TShow Show, Drop;
};
// The work's thread, and the threads it starts, give way to the window's thread when both want
// a core: a window that fills on two cores must still answer.
void GiveWayToTheWindow() {
#ifdef __linux__
  const int niceness = getpriority(PRIO_PROCESS, gettid());  // this thread's, on Linux
  setpriority(PRIO_PROCESS, gettid(), std::min(niceness + TBackgroundReader::kGiveWay, 19));
#endif
}
}  // namespace

// One run's hand-over. The work's thread may outlive the reader (TOnStop::Leave): it touches
// only this, and posts to the reader's context only while the run is not stopped, under Lock.
struct TBackgroundReader::TRun final : TBackgroundReader::TFeed, std::enable_shared_from_this<TRun> {
  TBackgroundReader* Reader = nullptr;
  std::mutex Lock;  // guards the three below
  std::condition_variable Room;
  std::deque<TItem> Waiting;
  bool Stop = false;
  bool DrainPosted = false;
  std::atomic<bool> Stopping{false};
  bool Ended = false;  // on the reader's thread: `done` has run

  bool Post(TShow show, TShow drop) override {
    std::unique_lock<std::mutex> held(Lock);
    Room.wait(held, [&] { return Stop || Waiting.size() < kMaxWaiting; });
    if (Stop) {
      held.unlock();
      if (drop) drop();
      return false;
    }
    Waiting.push_back({std::move(show), std::move(drop)});
    if (!DrainPosted) {
      DrainPosted = true;
      QMetaObject::invokeMethod(
          &Reader->FContext, [reader = Reader, run = shared_from_this()] { reader->Drain(run); }, Qt::QueuedConnection);
    }
    return true;
  }
  bool Stopped() const override { return Stopping; }

  // The closures not run, for their `drop`.
  std::deque<TItem> Halt() {
    std::lock_guard<std::mutex> held(Lock);
    Stop = true;
    Stopping = true;
    Room.notify_all();
    return std::exchange(Waiting, {});
  }
};

TBackgroundReader::TBackgroundReader(TOnStop onStop) : FOnStop(onStop) {}

TBackgroundReader::~TBackgroundReader() { Stop(); }

void TBackgroundReader::Start(TWork work, TShow done) {
  Stop();
  auto run = std::make_shared<TRun>();
  run->Reader = this;
  FRun = run;
  FThread = std::thread([run, work = std::move(work), done = std::move(done)]() mutable {
    GiveWayToTheWindow();
    work(*run);
    run->Post([run = run.get(), done = std::move(done)] {
      run->Ended = true;
      if (done) done();
    }, {});
  });
}

void TBackgroundReader::Stop() {
  if (!FRun) return;
  std::deque<TItem> dropped = FRun->Halt();
  if (FThread.joinable()) {
    if (FOnStop == TOnStop::Wait)
      FThread.join();
    else
      FThread.detach();
  }
  FRun.reset();  // before the drops: one may start a new run
  for (TItem& item : dropped)
    if (item.Drop) item.Drop();
}

bool TBackgroundReader::Busy() const { return FRun && !FRun->Ended; }

// Stops at the slice's end, at the end of what is waiting, or when a closure stopped or
// restarted the reader.
void TBackgroundReader::Drain(const std::shared_ptr<TRun>& run) {
  QElapsedTimer slice;
  slice.start();
  while (FRun == run) {
    TItem item;
    {
      std::lock_guard<std::mutex> held(run->Lock);
      if (run->Waiting.empty()) {
        run->DrainPosted = false;
        return;
      }
      if (slice.elapsed() >= kSliceMs) {  // the rest after the window's own events
        QMetaObject::invokeMethod(&FContext, [this, run] { Drain(run); }, Qt::QueuedConnection);
        return;
      }
      item = std::move(run->Waiting.front());
      run->Waiting.pop_front();
      run->Room.notify_one();
    }
    item.Show();
  }
}
