#include "reader/session_pump.h"

#include <algorithm>
#include <cstdint>

namespace player {

sessionPump::sessionPump(const sshSession& session, channelWatch& watch, const fetchDeadline& deadline)
    : session_(session), watch_(watch), deadline_(deadline), event_(ssh_event_new()) {
  if (!event_ || ssh_event_add_session(event_.get(), session_.get()) != SSH_OK) watch_.connectionBroken();
}

sessionPump::~sessionPump() {
  if (event_) ssh_event_remove_session(event_.get(), session_.get());
}

void sessionPump::once() {
  if (session_.broken()) {
    watch_.connectionBroken();
    return;
  }
  // The deadline shuts the connection down and so ends the poll; where the
  // platform's poll does not notice that, its timeout does.
  const int timeout = static_cast<int>(std::clamp<std::int64_t>(deadline_.left().count(), 1, 1 << 30));
  const int polled = ssh_event_dopoll(event_.get(), timeout);
  if (polled == SSH_ERROR || session_.broken() || (polled == SSH_AGAIN && deadline_.passed())) {
    watch_.connectionBroken();
  }
}

frameSource::next channelFrameSource::waitBeyond(std::size_t known) {
  while (watch_.data.size() <= known && !watch_.dataEnded) pump_.once();
  return watch_.data.size() > known ? next::more : next::ended;
}

}  // namespace player
