#include "browser/idle_watchdog.h"

#include <utility>

namespace player {

idleWatchdog::idleWatchdog(const activityClock& activity, std::function<void()> shutdownServer, watchdogTimes times) {
  timer_.every(times.period, [&activity, shutdown = std::move(shutdownServer), limit = times.idleLimitSeconds] {
    if (activity.idleSeconds() < limit) return cancellableTimer::afterTick::again;
    shutdown();
    return cancellableTimer::afterTick::stop;
  });
}

}  // namespace player
