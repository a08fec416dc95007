/*
 * Runs a function on a thread of its own at set instants. Both once and every go through start,
 * which ends the former task before it begins a new one. Since cancel joins the thread, the called
 * function must not cancel or restart its own timer.
 */
#include "ground/cancellable_timer.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace player {

void cancellableTimer::once(clock::time_point at, std::function<void()> action) {
  start(at, clock::duration::zero(), [action = std::move(action)] {
    action();
    return afterTick::stop;
  });
}

void cancellableTimer::every(clock::duration period, std::function<afterTick()> tick) {
  start(clock::now() + period, period, std::move(tick));
}

void cancellableTimer::cancel() {
  if (!task_.joinable()) return;
  task_.request_stop();
  task_.join();
}

void cancellableTimer::start(clock::time_point first, clock::duration period, std::function<afterTick()> tick) {
  cancel();
  task_ = std::jthread([first, period, tick = std::move(tick)](const std::stop_token& stop) {
    // Nothing is ever notified: the wait ends at the instant or when the
    // task is stopped.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (auto at = first;;) {
      wake.wait_until(lock, stop, at, [] { return false; });
      if (stop.stop_requested() || tick() == afterTick::stop) return;
      // With a period of 60 s, a tick due at 60 that ends at 190 moves on to 240; 120 and 180 are
      // dropped. A zero period would never end this loop, but once() always stops before it.
      const auto now = clock::now();
      while (at <= now) at += period;
    }
  });
}

}  // namespace player
