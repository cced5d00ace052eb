/*
 * Runs closes on worker threads. Close starts a worker when none is idle and fewer than kThreads
 * exist, then blocks on FRoom until the queue is below FLimit. Each worker pops one descriptor,
 * drops the lock, wakes one waiting Close and closes the descriptor.
 */
#include "CloseQueue.h"

#include <system_error>
#include <unistd.h>

TCloseQueue::~TCloseQueue() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FQueued.notify_all();
  for (std::thread& thread : FThreads) thread.join();
}

void TCloseQueue::Close(int fd) {
  if (fd < 0) return;
  {
    std::unique_lock<std::mutex> lock(FLock);
    if (FIdle == 0 && FThreads.size() < kThreads) {
      try {
        FThreads.emplace_back([this] { Run(); });
      } catch (const std::system_error&) {
        if (FThreads.empty()) {  // no thread to close it: the caller waits for the device
          lock.unlock();
          ::close(fd);
          return;
        }
      }
    }
    FRoom.wait(lock, [this] { return FQueue.size() < FLimit; });
    try {
      FQueue.push_back(fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  FQueued.notify_one();
}

void TCloseQueue::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    ++FIdle;
    FQueued.wait(lock, [this] { return FStopping || !FQueue.empty(); });
    --FIdle;
    // An empty queue here means stopping, so the workers drain every queued descriptor before they
    // exit.
    if (FQueue.empty()) return;
    const int fd = FQueue.front();
    FQueue.pop_front();
    lock.unlock();
    FRoom.notify_one();
    ::close(fd);
    lock.lock();
  }
}
