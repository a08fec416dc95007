#include "app/idle_watchdog.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

void watch(const std::stop_token& stop, const activityClock& activity, const std::function<void()>& shutdownServer,
           watchdogTimes times) {
  // Nothing is ever notified: the wait ends at the tick or when the task is stopped.
  std::mutex mutex;
  std::condition_variable_any wake;
  using clock = std::chrono::steady_clock;
  auto tick = clock::now() + times.period;
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait_until(lock, stop, tick, [] { return false; });
    if (stop.stop_requested()) return;
    if (activity.idleSeconds() >= times.idleLimitSeconds) {
      lock.unlock();
      shutdownServer();
      return;
    }
    // A late wake-up skips the ticks it missed instead of catching up.
    const auto now = clock::now();
    while (tick <= now) tick += times.period;
  }
}

}  // namespace

idleWatchdog::idleWatchdog(const activityClock& activity, std::function<void()> shutdownServer, watchdogTimes times)
    : task_([&activity, shutdown = std::move(shutdownServer), times](const std::stop_token& stop) {
        watch(stop, activity, shutdown, times);
      }) {}
