#pragma once
// A task of its own that calls a function at set instants, until the
// function says it is done or the timer is cancelled. Cancelling (or
// destroying the timer) drops every call that has not begun and waits for
// one in progress.
//
//   cancellableTimer deadline;
//   deadline.once(at, shutdownConnection);  // runs at `at` unless cancelled first
//
//   cancellableTimer watchdog;
//   watchdog.every(std::chrono::seconds(60), [&] {
//     return idle() ? cancellableTimer::afterTick::stop : cancellableTimer::afterTick::again;
//   });
#include <chrono>
#include <functional>
#include <thread>

namespace player {

class cancellableTimer {
 public:
  using clock = std::chrono::steady_clock;
  enum class afterTick { again, stop };

  cancellableTimer() = default;
  cancellableTimer(const cancellableTimer&) = delete;
  cancellableTimer& operator=(const cancellableTimer&) = delete;
  ~cancellableTimer() { cancel(); }

  // Calls `action` once, at `at`. Throws std::system_error, as std::thread
  // does, when no task can be started.
  void once(clock::time_point at, std::function<void()> action);

  // Calls `tick` one period (above zero) after this call and then every
  // period, until it returns stop. A late wake-up skips the ticks it missed instead of
  // making them up. Throws like once().
  void every(clock::duration period, std::function<afterTick()> tick);

  void cancel();

 private:
  void start(clock::time_point first, clock::duration period, std::function<afterTick()> tick);

  std::jthread task_;
};

}  // namespace player
