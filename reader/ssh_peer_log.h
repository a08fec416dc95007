#pragma once
// What the SSH library's own log tells about the peer where no public call
// does. libssh 0.10 keeps the peer's maximum packet size to itself, and it
// drops, without a word to its callbacks, an exit-status or exit-signal whose
// payload it cannot unpack; its log at the debug level names both. The log
// is per thread, so a fetch reads the lines of its own session only.
//
//   sshPeerLog log;  // this thread's library log goes here until log ends
//   log.droppedChannelRequest = [&] { exitClean = false; };
//   ... ssh_channel_open_session(...) ...
//   if (!log.maximumPacket()) ...  // the confirmation was not seen: refuse
//
// The lines are matched by the function that wrote them and by their fixed
// text, never by text the peer chose. A library whose texts differ shows no
// maximum packet size, and a fetch then refuses the channel.
#include <libssh/callbacks.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace player {

class sshPeerLog {
 public:
  sshPeerLog();
  ~sshPeerLog();  // gives the thread its former log settings back
  sshPeerLog(const sshPeerLog&) = delete;
  sshPeerLog& operator=(const sshPeerLog&) = delete;

  // The maximum packet size of the latest channel open confirmation.
  std::optional<std::uint32_t> maximumPacket() const { return maximumPacket_; }

  // Called for every channel request that the library took apart wrongly or
  // not at all: an exit-status whose payload is not exactly four bytes, one
  // it could not unpack, an exit-signal it could not unpack, a request
  // without a readable name.
  std::function<void()> droppedChannelRequest;

  // One line of the library's log; public for the tests.
  void line(std::string_view function, std::string_view text);

 private:
  void dropped();

  int formerLevel_;
  ssh_logging_callback formerCallback_;
  void* formerUserData_;
  std::optional<std::uint32_t> maximumPacket_;
  // The type and payload size of the packet being processed.
  int packetType_ = -1;
  std::uint32_t packetPayload_ = 0;
};

}  // namespace player
