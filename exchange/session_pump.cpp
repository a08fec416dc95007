#include "exchange/session_pump.h"

#include <algorithm>
#include <cstdint>

namespace player {

sessionPump::sessionPump(const sshSession& session, channelWatch& watch, const fetchDeadline& deadline,
                         const tcpConnection& connection)
    : session_(session), watch_(watch), deadline_(deadline), connection_(connection), event_(ssh_event_new()) {}

sessionPump::~sessionPump() {
  if (joined_) ssh_event_remove_session(event_.get(), session_.get());
}

// The library makes the session's poll handle in the first call of the
// handshake, and only then can the event take it; every wait follows a call.
bool sessionPump::joinedEvent() {
  if (!joined_) joined_ = event_ && ssh_event_add_session(event_.get(), session_.get()) == SSH_OK;
  return joined_;
}

bool sessionPump::once() {
  if (session_.broken() || !joinedEvent()) {
    watch_.connectionBroken();
    return false;
  }
  connection_.acknowledgeNextAtOnce();
  // The deadline shuts the connection down and so ends the poll; where the
  // platform's poll does not notice that, its timeout does.
  const int timeout = static_cast<int>(std::clamp<std::int64_t>(deadline_.left().count(), 1, 1 << 30));
  const int polled = ssh_event_dopoll(event_.get(), timeout);
  if (polled == SSH_ERROR || session_.broken() || (polled == SSH_AGAIN && deadline_.passed())) {
    watch_.connectionBroken();
    return false;
  }
  return true;
}

frameSource::next channelFrameSource::waitBeyond(std::size_t known) {
  while (watch_.data.size() <= known && !watch_.dataEnded) pump_.once();
  return watch_.data.size() > known ? next::more : next::ended;
}

}  // namespace player
