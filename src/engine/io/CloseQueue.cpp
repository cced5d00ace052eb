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
  for (const int fd : FQueue) ::close(fd);  // the thread could not be started
}

void TCloseQueue::Close(int fd) {
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FQueue.push_back(fd);
    if (!FThread.joinable()) {
      try {
        FThread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        FQueue.pop_back();
        ::close(fd);
        return;
      }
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
    ::close(fd);
    lock.lock();
  }
}
