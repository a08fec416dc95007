#pragma once
// The time of the last page fetch, which the idle watchdog reads. Both are
// wall-clock seconds, so a change of the system clock moves the measured
// idle time by the same amount.
#include <atomic>
#include <cstdint>
#include <functional>

namespace player {

// Whole seconds since 1970-01-01 00:00:00 UTC, fractions dropped.
using wallClock = std::function<std::int64_t()>;
std::int64_t wallClockSeconds();

class activityClock {
 public:
  // lastActivity starts at the clock's current value.
  explicit activityClock(wallClock now = wallClockSeconds);

  // Stores the current seconds into lastActivity; safe from any thread.
  void touchActivity();
  std::int64_t lastActivity() const { return lastActivity_.load(); }
  // The current seconds minus lastActivity.
  std::int64_t idleSeconds() const;

 private:
  wallClock now_;
  std::atomic<std::int64_t> lastActivity_;
};

}  // namespace player
