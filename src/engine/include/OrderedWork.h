#pragma once

#include <QtGlobal>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

// One worker per core this process may run on (taskset, a container's share): reading tags is
// mostly parsing once the files are cached, and more threads than cores only take turns.
inline int WorkerCount() {
  unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = unsigned(CPU_COUNT(&allowed));
#endif
  return int(std::clamp(cores, 1u, 8u));
}

// Runs `work(i)` for every i below `count` on `threads` threads, the calling thread among them,
// and hands each result to `deliver(i, result)` in the order of i, one call at a time: the thread
// that finds the next result in delivers it and whatever follows it in a row, up to `batch` at a
// time, while the others read on. No thread exists only to hand on results, so on a machine with
// as many cores as threads none waits for a core to wake one. At most `window` results wait for
// their turn, so memory stays flat however many items there are; a thread ahead by a whole window
// waits. `deliver` returning false stops the run (the items under way and the rest of the batch
// are dropped). `work` must not touch state another item's work touches; `deliver` may run on any
// of the threads, never on two at once.
template <class Result>
void ForEachInOrder(qsizetype count, const std::function<Result(qsizetype)>& work,
                    const std::function<bool(qsizetype, Result&)>& deliver, int threads = WorkerCount(),
                    qsizetype window = 64, qsizetype batch = 1) {
  if (threads <= 1 || count <= 1) {
    for (qsizetype i = 0; i < count; ++i) {
      Result result = work(i);
      if (!deliver(i, result)) return;
    }
    return;
  }
  window = std::max<qsizetype>(window, threads);
  batch = std::clamp<qsizetype>(batch, 1, window);
  std::vector<std::optional<Result>> slots(static_cast<size_t>(window));
  std::mutex lock;
  std::condition_variable room;  // threads a whole window ahead wait on it
  qsizetype claimed = 0, delivered = 0;
  int idle = 0;
  bool delivering = false, stop = false;
  const auto slot = [&](qsizetype i) -> std::optional<Result>& { return slots[size_t(i % window)]; };
  // With the lock held, once the result at `delivered` is in: hands on the row of results that
  // are in, unless another thread is doing so (it looks again before it finishes).
  const auto handOn = [&](std::unique_lock<std::mutex>& held) {
    if (delivering) return;
    delivering = true;
    std::vector<Result> taken;
    while (!stop && delivered < count && slot(delivered)) {
      const qsizetype first = delivered;
      for (qsizetype i = first; i < std::min(first + batch, count) && slot(i); ++i) {
        taken.push_back(std::move(*slot(i)));
        slot(i).reset();
      }
      held.unlock();
      bool going = true;
      for (size_t k = 0; k < taken.size() && going; ++k) going = deliver(first + qsizetype(k), taken[k]);
      const qsizetype done = qsizetype(taken.size());
      taken.clear();  // what a result holds is let go here, outside the lock
      held.lock();
      delivered = first + done;
      stop = stop || !going;
      if (idle > 0) room.notify_all();  // room in the window again
    }
    delivering = false;
  };
  const auto worker = [&] {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      if (!stop && claimed < count && claimed >= delivered + window) {
        ++idle;
        room.wait(held, [&] { return stop || claimed >= count || claimed < delivered + window; });
        --idle;
      }
      if (stop || claimed >= count) return;
      const qsizetype i = claimed++;
      held.unlock();
      std::optional<Result> result(work(i));
      held.lock();
      slot(i) = std::move(result);
      if (i == delivered) handOn(held);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < std::min<qsizetype>(threads, count); ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& thread : pool) thread.join();
}
