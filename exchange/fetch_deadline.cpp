/*
 * Expresses one fixed end time as a timer callback and as a library timeout worked out afresh at
 * each call.
 */
#include "exchange/fetch_deadline.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace player {

std::chrono::milliseconds fetchDeadline::left() const {
  // Rounding down would report 0 for the last 0.4 ms, before the deadline has passed.
  return std::chrono::ceil<std::chrono::milliseconds>(at_ - clock::now());
}

bool fetchDeadline::watch(std::function<void()> shutdown) {
  try {
    timer_.once(at_, std::move(shutdown));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool untilDeadline(ssh_session session, const fetchDeadline& deadline) {
  // 0 would mean the library's default of 10 s.
  const auto left = std::max(deadline.left(), std::chrono::milliseconds(1));
  // 2345 ms becomes 2 s and 345000 µs; setting both overwrites what an earlier call left.
  const long seconds = static_cast<long>(left.count() / 1000);
  const long microseconds = static_cast<long>(left.count() % 1000) * 1000;
  return ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &microseconds) == SSH_OK;
}

}  // namespace player
