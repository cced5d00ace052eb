#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Descriptors closed on threads of their own. The last close of a file that a rename replaced
// frees its blocks, and on a file system mounted with online discard it waits for the device
// each time (a fraction of a millisecond, hundreds of times in a batch): the batch goes on
// meanwhile, and several closes wait for the device at once, so the last of a batch's do not
// hold its end up one after another. Closing has no effect on what is durable; the destructor
// waits for every close. At most `limit` wait and kThreads are being closed: the descriptors a
// batch holds stay within what it counted on.
class TCloseQueue {
public:
  static constexpr size_t kThreads = 4;  // waits on the device, not on a core

  explicit TCloseQueue(size_t limit) : FLimit(std::max<size_t>(limit, 1)) { FThreads.reserve(kThreads); }
  ~TCloseQueue();
  TCloseQueue(const TCloseQueue&) = delete;
  TCloseQueue& operator=(const TCloseQueue&) = delete;

  void Close(int fd);

private:
  void Run();

  std::mutex FLock;
  const size_t FLimit;
  std::condition_variable FQueued;
  std::condition_variable FRoom;
  std::deque<int> FQueue;
  size_t FIdle = 0;
  bool FStopping = false;
  std::vector<std::thread> FThreads;  // started as closes queue up
};
