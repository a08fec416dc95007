#pragma once
// The one deadline of a fetch. Once it watches the fetch's connection, its
// passing shuts that connection down, which makes every pending and later
// read and write of the SSH library fail at once. Its timer makes no SSH
// call: one session is not safe across threads.
//
// Each wait gets no more than what is left of the deadline when it begins:
// the fetch's own polls as their timeout, the library's own wait (at the
// channel's close) as its limit (untilDeadline). Where the platform's poll
// notices the shutdown the wait ends then; where it does not (Wine's), the
// limit ends it at the same moment.
#include <libssh/libssh.h>

#include <chrono>
#include <functional>

#include "ground/cancellable_timer.h"

namespace player {

class fetchDeadline {
 public:
  using clock = std::chrono::steady_clock;

  explicit fetchDeadline(clock::time_point at) : at_(at) {}
  fetchDeadline(const fetchDeadline&) = delete;
  fetchDeadline& operator=(const fetchDeadline&) = delete;

  clock::time_point at() const { return at_; }
  bool passed() const { return clock::now() >= at_; }
  // What is left, in whole milliseconds rounded up; zero or less once passed.
  std::chrono::milliseconds left() const;

  // Calls shutdown at the deadline, unless the deadline is destroyed first;
  // false when no timer could be started.
  bool watch(std::function<void()> shutdown);

 private:
  const clock::time_point at_;
  cancellableTimer timer_;
};

// Gives the library's next wait no more than what is left of the deadline.
bool untilDeadline(ssh_session session, const fetchDeadline& deadline);

// Closing the channel waits until its close is sent. Destroyed before the
// channel, this gives the session back the library's blocking mode, which a
// fetch leaves for its own polls, with no more than what is left of the
// deadline for that wait.
class deadlineAtClose {
 public:
  deadlineAtClose(ssh_session session, const fetchDeadline& deadline) : session_(session), deadline_(deadline) {}
  deadlineAtClose(const deadlineAtClose&) = delete;
  deadlineAtClose& operator=(const deadlineAtClose&) = delete;
  ~deadlineAtClose() {
    ssh_set_blocking(session_, 1);
    (void)untilDeadline(session_, deadline_);
  }

 private:
  ssh_session session_;
  const fetchDeadline& deadline_;
};

}  // namespace player
