#pragma once
// Processes what arrives on a fetch's connection, one poll at a time, until
// the channel watch has news; and the channel's data stream as the frame
// reader sees it. A broken connection ends the streams and the requests.
//
//   sessionPump pump(session, watch, deadline);
//   channelFrameSource stream(watch, pump);
//   auto answer = readReaderFrame(stream);
//   while (!watch.requestsClosed && !deadline.passed()) pump.once();
#include <cstddef>
#include <string>

#include "reader/channel_watch.h"
#include "reader/fetch_deadline.h"
#include "reader/reader_frame.h"
#include "reader/ssh_handles.h"

namespace player {

class sessionPump {
 public:
  sessionPump(const sshSession& session, channelWatch& watch, const fetchDeadline& deadline);
  ~sessionPump();
  sessionPump(const sessionPump&) = delete;
  sessionPump& operator=(const sessionPump&) = delete;

  // One poll of the connection, bounded by the deadline.
  void once();

 private:
  const sshSession& session_;
  channelWatch& watch_;
  const fetchDeadline& deadline_;
  sshEvent event_;
};

// The watch's one buffer, and the pump to wait for more.
class channelFrameSource final : public frameSource {
 public:
  channelFrameSource(channelWatch& watch, sessionPump& pump) : watch_(watch), pump_(pump) {}

  std::string& received() override { return watch_.data; }
  next waitBeyond(std::size_t known) override;

 private:
  channelWatch& watch_;
  sessionPump& pump_;
};

}  // namespace player
