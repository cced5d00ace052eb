#include "CloseQueue.h"

#include <system_error>
#include <unistd.h>

TCloseQueue::~TCloseQueue() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FQueued.notify_one();
  if (FThread.joinable()) FThread.join();
}

void TCloseQueue::Close(int fd) {
  if (fd < 0) return;
  {
    std::unique_lock<std::mutex> lock(FLock);
    if (!FThread.joinable()) {
      try {
        FThread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        lock.unlock();
        ::close(fd);
        return;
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
    FQueued.wait(lock, [this] { return FStopping || !FQueue.empty(); });
    if (FQueue.empty()) return;
    const int fd = FQueue.front();
    FQueue.pop_front();
    lock.unlock();
    FRoom.notify_one();
    ::close(fd);
    lock.lock();
  }
}
