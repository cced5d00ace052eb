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
// window waits. The caller is woken once `batch` results in a row are in (fewer at the end) and
// takes them together: for a bulk read, where a result takes microseconds, a wake-up per result
// costs more than printing it. `deliver` returning false stops the run (the items under way and
// the rest of the batch are dropped). `work` must not touch state another item's work touches.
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
  std::condition_variable filled, freed;  // the caller waits on the one, idle workers on the other
  qsizetype claimed = 0, delivered = 0;
  int idle = 0;
  bool stop = false;
  const auto batchIn = [&] {
    for (qsizetype i = delivered; i < std::min(delivered + batch, count); ++i)
      if (!slots[size_t(i % window)]) return false;
    return true;
  };
  const auto worker = [&] {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      if (!stop && claimed < count && claimed >= delivered + window) {
        ++idle;
        freed.wait(held, [&] { return stop || claimed >= count || claimed < delivered + window; });
        --idle;
      }
      if (stop || claimed >= count) return;
      const qsizetype i = claimed++;
      held.unlock();
      std::optional<Result> result(work(i));
      held.lock();
      slots[size_t(i % window)] = std::move(result);
      if (i >= delivered && i < delivered + batch && batchIn()) filled.notify_one();
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::min<qsizetype>(threads, count); ++t) pool.emplace_back(worker);
  std::vector<Result> taken;
  for (bool going = true; going;) {
    std::unique_lock<std::mutex> held(lock);
    if (delivered >= count) break;
    filled.wait(held, batchIn);
    const qsizetype first = delivered;
    delivered = std::min(delivered + batch, count);
    taken.clear();
    for (qsizetype i = first; i < delivered; ++i) {
      std::optional<Result>& slot = slots[size_t(i % window)];
      taken.push_back(std::move(*slot));
      slot.reset();
    }
    if (idle > 0) freed.notify_all();  // room in the window again
    held.unlock();
    for (size_t k = 0; k < taken.size() && going; ++k) going = deliver(first + qsizetype(k), taken[k]);
    if (!going) {
      held.lock();
      stop = true;
      freed.notify_all();
    }
  }
  for (std::thread& thread : pool) thread.join();
}
