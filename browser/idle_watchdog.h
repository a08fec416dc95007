#pragma once
// Stops the server once no page fetch has begun for half an hour.
#include <chrono>
#include <cstdint>
#include <functional>

#include "browser/activity_clock.h"
#include "ground/cancellable_timer.h"

namespace player {

struct watchdogTimes {
  std::chrono::milliseconds period = std::chrono::seconds(60);
  std::int64_t idleLimitSeconds = 1800;  // reaching it is enough
};

// A task of its own: every period, starting one period after it was made,
// compares the idle time with the limit and, once it is reached, calls
// shutdownServer and ends. Missed ticks are not made up. Destroying the
// watchdog ends the task (after a shutdownServer call it is in, if any).
class idleWatchdog {
 public:
  idleWatchdog(const activityClock& activity, std::function<void()> shutdownServer, watchdogTimes times = {});
  idleWatchdog(const idleWatchdog&) = delete;
  idleWatchdog& operator=(const idleWatchdog&) = delete;

 private:
  cancellableTimer timer_;
};

}  // namespace player
