// The one timer behind the fetch deadline and the idle watchdog, with short
// periods; the bounds leave room for a busy machine.
#include "ground/cancellable_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace player;

namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

bool within(std::chrono::milliseconds time, const std::atomic<bool>& flag) {
  const auto until = clock::now() + time;
  while (!flag && clock::now() < until) std::this_thread::sleep_for(1ms);
  return flag;
}

TEST(CancellableTimer, OnceRunsAtItsInstantAndNotBefore) {
  std::atomic<bool> ran{false};
  std::atomic<clock::time_point> ranAt{};
  const auto at = clock::now() + 100ms;
  cancellableTimer timer;
  timer.once(at, [&] {
    ranAt = clock::now();
    ran = true;
  });
  ASSERT_TRUE(within(5s, ran));
  EXPECT_GE(ranAt.load(), at);
}

TEST(CancellableTimer, CancelledBeforeItsInstantItNeverRuns) {
  std::atomic<bool> ran{false};
  const auto started = clock::now();
  {
    cancellableTimer timer;
    timer.once(clock::now() + 2s, [&] { ran = true; });
  }  // destroyed: cancelled, without waiting for the instant
  EXPECT_LT(clock::now() - started, 1s);

  cancellableTimer timer;
  timer.once(clock::now() + 2s, [&] { ran = true; });
  timer.cancel();
  EXPECT_LT(clock::now() - started, 1s);
  // Both tasks have ended, so nothing can run any more.
  EXPECT_FALSE(ran);
}

TEST(CancellableTimer, CancelWaitsForACallInProgress) {
  std::atomic<bool> begun{false};
  std::atomic<bool> finished{false};
  cancellableTimer timer;
  timer.once(clock::now(), [&] {
    begun = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  ASSERT_TRUE(within(5s, begun));
  timer.cancel();
  EXPECT_TRUE(finished);
}

// A tick that takes ten periods is followed by one tick a period, not by the
// ten it missed at once.
TEST(CancellableTimer, EverySkipsTheTicksItMissed) {
  constexpr auto period = 20ms;
  std::atomic<int> ticks{0};
  std::atomic<bool> longTickEnded{false};
  cancellableTimer timer;
  timer.every(period, [&] {
    if (ticks++ == 0) {
      std::this_thread::sleep_for(10 * period);
      longTickEnded = true;
    }
    return cancellableTimer::afterTick::again;
  });
  ASSERT_TRUE(within(5s, longTickEnded));
  std::this_thread::sleep_for(5 * period);
  timer.cancel();
  // Making the missed ticks up would give ten or more at once.
  EXPECT_LE(ticks - 1, 7);
}

TEST(CancellableTimer, EveryEndsWhenTheTickSaysSo) {
  std::atomic<int> ticks{0};
  std::atomic<bool> third{false};
  cancellableTimer timer;
  timer.every(5ms, [&] {
    if (++ticks < 3) return cancellableTimer::afterTick::again;
    third = true;
    return cancellableTimer::afterTick::stop;
  });
  ASSERT_TRUE(within(5s, third));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks, 3);
}

}  // namespace
