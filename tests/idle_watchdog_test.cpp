// The idle watchdog over a clock the test sets, ticking every few
// milliseconds instead of every minute.
#include "browser/idle_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "browser/activity_clock.h"

using namespace player;

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t start = 1'700'000'000;  // some wall-clock second

struct watchedServer {
  std::atomic<std::int64_t> now{start};
  activityClock activity{[this] { return now.load(); }};
  std::atomic<int> shutdowns{0};

  std::function<void()> shutdownServer() {
    return [this] { ++shutdowns; };
  }
  // Whether a shutdown came within the time; the ticks are 10 ms apart.
  bool stoppedWithin(std::chrono::milliseconds time) const {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      if (shutdowns > 0) return true;
      std::this_thread::sleep_for(1ms);
    }
    return shutdowns > 0;
  }
};

const watchdogTimes quickTicks{10ms, 1800};

TEST(ActivityClock, StartsAtTheCurrentSecondAndTouchStoresTheNext) {
  std::atomic<std::int64_t> now{start};
  activityClock activity([&] { return now.load(); });
  EXPECT_EQ(activity.lastActivity(), start);
  now = start + 90;
  EXPECT_EQ(activity.idleSeconds(), 90);
  activity.touchActivity();
  EXPECT_EQ(activity.lastActivity(), start + 90);
  EXPECT_EQ(activity.idleSeconds(), 0);
}

// std::time may read a coarse clock that lags the precise one by a tick, so
// the bounds come from the precise clock, in whole seconds.
std::int64_t preciseSecondsSince1970() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(since1970).count();
}

TEST(ActivityClock, WallClockCountsWholeSecondsSince1970) {
  const auto before = preciseSecondsSince1970();
  const auto seconds = wallClockSeconds();
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, preciseSecondsSince1970());
}

// 1800 idle seconds are enough, 1799 are not.
TEST(IdleWatchdog, StopsAtTheFirstCheckThatFindsTheLimit) {
  watchedServer server;
  const idleWatchdog watchdog(server.activity, server.shutdownServer(), quickTicks);
  server.now = start + 1799;
  EXPECT_FALSE(server.stoppedWithin(100ms));
  server.now = start + 1800;
  EXPECT_TRUE(server.stoppedWithin(2s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.shutdowns, 1);  // the task ends with its call
}

TEST(IdleWatchdog, AFetchPostponesTheStop) {
  watchedServer server;
  const idleWatchdog watchdog(server.activity, server.shutdownServer(), quickTicks);
  server.now = start + 29 * 60;
  server.activity.touchActivity();
  server.now = start + 29 * 60 + 1799;
  EXPECT_FALSE(server.stoppedWithin(100ms));
  server.now = start + 29 * 60 + 1800;
  EXPECT_TRUE(server.stoppedWithin(2s));
}

// A clock set back makes the idle time shorter by as much.
TEST(IdleWatchdog, FollowsTheWallClock) {
  watchedServer server;
  const idleWatchdog watchdog(server.activity, server.shutdownServer(), quickTicks);
  server.now = start - 3600;
  EXPECT_FALSE(server.stoppedWithin(50ms));
  server.now = start + 1800;
  EXPECT_TRUE(server.stoppedWithin(2s));
}

TEST(IdleWatchdog, FirstCheckComesOnePeriodAfterTheStart) {
  watchedServer server;
  server.now = start + 5000;  // idle long enough from the outset
  const auto made = std::chrono::steady_clock::now();
  const idleWatchdog watchdog(server.activity, server.shutdownServer(), {300ms, 1800});
  EXPECT_TRUE(server.stoppedWithin(3s));
  EXPECT_GE(std::chrono::steady_clock::now() - made, 300ms);
}

TEST(IdleWatchdog, EndsWithoutAStopWhenDestroyed) {
  watchedServer server;
  const auto made = std::chrono::steady_clock::now();
  {
    const idleWatchdog watchdog(server.activity, server.shutdownServer());  // the real minute
  }
  EXPECT_LT(std::chrono::steady_clock::now() - made, 1s);
  EXPECT_EQ(server.shutdowns, 0);
}

}  // namespace
