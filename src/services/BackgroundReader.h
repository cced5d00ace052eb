#pragma once

#include "OrderedWork.h"

#include <QObject>
#include <functional>
#include <memory>
#include <thread>

// Work that reads files on a thread of its own while the window shows what it found: the work
// hands each result on as a closure, and the closures run on the reader's own thread in the
// order handed on, a slice of at most kSliceMs at a time between the window's own events, so
// the window answers however many there are. At most kMaxWaiting wait to run; the work waits
// beyond that, so memory stays flat. The work runs at a lower priority than the window's thread.
//
// Stop (also a new Start and the end of the reader) ends the run under way: no closure runs
// after it; each closure handed on either runs or has its `drop` run instead (by Stop, or by
// Post on the work's thread when the run is already stopped), so what a result holds (a file
// made for it) can be let go. With TOnStop::Wait it waits for the work's thread, which
// checks Stopped() between files; TOnStop::Leave returns at once and leaves the thread to end
// alone — for work that may wait long on a file system (a stat on a dead share) and touches
// nothing but what it was given.
class TBackgroundReader {
public:
  static constexpr int kSliceMs = 20;
  static constexpr size_t kMaxWaiting = 512;
  static constexpr int kGiveWay = 5;  // the work's niceness above the window's
  using TShow = std::function<void()>;
  enum class TOnStop { Wait, Leave };

  // What the work sees of its run: Post hands a closure on (false once the run is stopped,
  // when the work should return).
  class TFeed {
  public:
    virtual ~TFeed() = default;
    virtual bool Post(TShow show, TShow drop = {}) = 0;
    virtual bool Stopped() const = 0;
  };
  using TWork = std::function<void(TFeed&)>;

  explicit TBackgroundReader(TOnStop onStop = TOnStop::Wait);
  ~TBackgroundReader();
  TBackgroundReader(const TBackgroundReader&) = delete;
  TBackgroundReader& operator=(const TBackgroundReader&) = delete;

  // Stops the run under way and runs `work` on a thread; `done` runs after its last closure.
  void Start(TWork work, TShow done = {});
  // Reads items 0 to count - 1 with `read` on one thread per core and runs `show` for each on
  // this thread in the items' order.
  template <class Result>
  void ReadInOrder(qsizetype count, std::function<Result(qsizetype)> read, std::function<void(qsizetype, Result&)> show,
                   TShow done = {});
  void Stop();
  // From Start until `done` has run.
  bool Busy() const;

private:
  struct TRun;
  void Drain(const std::shared_ptr<TRun>& run);

  TOnStop FOnStop;
  QObject FContext;  // the thread the closures run on
  std::shared_ptr<TRun> FRun;
  std::thread FThread;
};

template <class Result>
void TBackgroundReader::ReadInOrder(qsizetype count, std::function<Result(qsizetype)> read,
                                    std::function<void(qsizetype, Result&)> show, TShow done) {
  Start(
      [count, read = std::move(read), show = std::move(show)](TFeed& feed) {
        ForEachInOrder<Result>(
            count, [&](qsizetype i) { return feed.Stopped() ? Result{} : read(i); },
            [&](qsizetype i, Result& result) {
              return feed.Post([show, i, result = std::move(result)]() mutable { show(i, result); });
            });
      },
      std::move(done));
}
