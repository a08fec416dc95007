/*
 * Holds each fetch on a condition variable until open is called; the gate then stays open for
 * later fetches too.
 */
#include "tests/support/fetch_gate.h"

#include <utility>

namespace player {

fetchGate::fetchGate(pageFetcher next) : next_(std::move(next)) {}

pageResult fetchGate::fetch(std::string_view path) {
  {
    std::unique_lock lock(mutex_);
    ++arrived_;
    // Wakes waitForArrived, which shares this condition variable with the waiting fetches.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Called without the lock, so released fetches can run side by side.
  return next_(path);
}

bool fetchGate::waitForArrived(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return arrived_ >= count; });
}

int fetchGate::arrived() {
  const std::lock_guard lock(mutex_);
  return arrived_;
}

void fetchGate::open() {
  const std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

}  // namespace player
