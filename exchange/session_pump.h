#pragma once
// Every wait of a fetch: the SSH library runs in its non-blocking mode, so
// none of its calls waits, and between calls the pump polls the connection
// and processes what arrives, until the channel watch has news. Before each
// poll the connection is told to acknowledge what arrives at once. Also the
// channel's data stream as the frame reader sees it. A broken connection
// ends the streams and the requests.
//
//   sessionPump pump(session, watch, deadline, connection);
//   if (pump.settle(SSH_AGAIN, [&] { return ssh_connect(session.get()); }) != SSH_OK) ...
//   channelFrameSource stream(watch, pump);
//   auto answer = readReaderFrame(stream);
//   while (!watch.requestsClosed && !deadline.passed()) pump.once();
#include <cstddef>
#include <string>

#include "exchange/channel_watch.h"
#include "exchange/fetch_deadline.h"
#include "exchange/reader_frame.h"
#include "ssh/ssh_handles.h"
#include "ssh/tcp_connection.h"

namespace player {

class sessionPump {
 public:
  sessionPump(const sshSession& session, channelWatch& watch, const fetchDeadline& deadline,
              const tcpConnection& connection);
  ~sessionPump();
  sessionPump(const sessionPump&) = delete;
  sessionPump& operator=(const sessionPump&) = delete;

  // One poll of the connection, bounded by the deadline; false once the
  // connection has broken down.
  bool once();

  // Calls step, one call of the library in its non-blocking mode, until it
  // gives something other than again, with one poll before each repeat.
  // Gives its last result: again when the connection broke down first.
  template <class Step>
  int settle(int again, Step step) {
    int result = step();
    while (result == again && once()) result = step();
    return result;
  }

 private:
  bool joinedEvent();

  const sshSession& session_;
  channelWatch& watch_;
  const fetchDeadline& deadline_;
  const tcpConnection& connection_;
  sshEvent event_;
  bool joined_ = false;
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
