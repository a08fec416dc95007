// Wake-ups of the C++ runtime's waits, which the fetch deadline (a stop
// request to the timer's task) and the fetch slots (a semaphore) rest on:
// none is ever lost. On Windows the runtime has no futex and waits on a
// mutex and a condition variable instead, where a lost wake-up hangs the
// waiter for ever; so each case runs in a thread of its own and fails after
// a bound instead of hanging the test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <semaphore>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Far above what the work takes (well under a second, also under Wine).
constexpr auto bound = 60s;

// Whether `work` ended within the bound. A thread that hangs is left behind;
// the process ends it when the test program ends.
bool endsInTime(std::function<void()> work) {
  auto ended = std::make_shared<std::promise<void>>();
  auto done = ended->get_future();
  std::thread([work = std::move(work), ended] {
    work();
    ended->set_value();
  }).detach();
  return done.wait_for(bound) == std::future_status::ready;
}

// Two threads hand a turn back and forth through two binary semaphores,
// the kind that a stop request uses to wait for its callback.
void passTurns() {
  constexpr int rounds = 200'000;
  auto ping = std::make_shared<std::binary_semaphore>(0);
  auto pong = std::make_shared<std::binary_semaphore>(0);
  std::thread other([ping, pong] {
    for (int i = 0; i < rounds; ++i) {
      ping->acquire();
      pong->release();
    }
  });
  for (int i = 0; i < rounds; ++i) {
    ping->release();
    pong->acquire();
  }
  other.join();
}

TEST(ThreadWake, TwoSemaphoresPassATurnBackAndForth) { EXPECT_TRUE(endsInTime(passTurns)) << "a wake-up was lost"; }

}  // namespace
