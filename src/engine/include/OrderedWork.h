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

// Runs `work(i)` for every i below `count` on `threads` threads and hands each result to
// `deliver(i, result)` on the calling thread in the order of i. At most `window` results wait
// for their turn, so memory stays flat however many items there are; a worker ahead by a whole
// window waits. `deliver` returning false stops the run (the items under way are finished and
// dropped). `work` must not touch state another item's work touches.
template <class Result>
void ForEachInOrder(qsizetype count, const std::function<Result(qsizetype)>& work,
                    const std::function<bool(qsizetype, Result&)>& deliver, int threads = WorkerCount(),
                    qsizetype window = 64) {
  if (threads <= 1 || count <= 1) {
    for (qsizetype i = 0; i < count; ++i) {
      Result result = work(i);
      if (!deliver(i, result)) return;
    }
    return;
  }
  window = std::max<qsizetype>(window, threads);
  std::vector<std::optional<Result>> slots(static_cast<size_t>(window));
  std::mutex lock;
  std::condition_variable changed;
  qsizetype claimed = 0, delivered = 0;
  bool stop = false;
  const auto worker = [&] {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      changed.wait(held, [&] { return stop || claimed >= count || claimed < delivered + window; });
      if (stop || claimed >= count) return;
      const qsizetype i = claimed++;
      held.unlock();
      std::optional<Result> result(work(i));
      held.lock();
      slots[size_t(i % window)] = std::move(result);
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::min<qsizetype>(threads, count); ++t) pool.emplace_back(worker);
  for (;;) {
    std::unique_lock<std::mutex> held(lock);
    if (delivered >= count) break;
    std::optional<Result>& slot = slots[size_t(delivered % window)];
    changed.wait(held, [&] { return slot.has_value(); });
    Result result = std::move(*slot);
    slot.reset();
    const qsizetype i = delivered++;
    changed.notify_all();  // the slot is free for the index a window ahead
    held.unlock();
    if (!deliver(i, result)) {
      held.lock();
      stop = true;
      changed.notify_all();
      break;
    }
  }
  for (std::thread& thread : pool) thread.join();
}
