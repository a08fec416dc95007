/*
 * Measures idle time by subtracting an atomically stored reading of a replaceable clock from a new
 * one.
 */
#include "browser/activity_clock.h"

#include <chrono>
#include <utility>

namespace player {

std::int64_t wallClockSeconds() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::seconds>(since1970).count();
}

// now_ must stay declared before lastActivity_, whose initialiser already calls it.
activityClock::activityClock(wallClock now) : now_(std::move(now)), lastActivity_(now_()) {}

void activityClock::touchActivity() { lastActivity_.store(now_()); }

std::int64_t activityClock::idleSeconds() const { return now_() - lastActivity_.load(); }

}  // namespace player
