// The SSH library's log as a fetch reads it: per thread, and given back as
// it was.
#include "reader/ssh_peer_log.h"

#include <gtest/gtest.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <thread>

using namespace player;

namespace {

void ownCallback(int, const char*, const char*, void*) {}

TEST(SshPeerLog, GivesTheThreadItsFormerSettingsBack) {
  int userData = 0;
  ssh_set_log_level(SSH_LOG_WARNING);
  ssh_set_log_callback(ownCallback);
  ssh_set_log_userdata(&userData);
  {
    const sshPeerLog log;
    EXPECT_EQ(ssh_get_log_level(), SSH_LOG_PACKET);
    EXPECT_NE(ssh_get_log_callback(), ownCallback);
    // Another thread keeps its own settings meanwhile.
    int otherLevel = -1;
    std::thread([&] { otherLevel = ssh_get_log_level(); }).join();
    EXPECT_EQ(otherLevel, SSH_LOG_NOLOG);
  }
  EXPECT_EQ(ssh_get_log_level(), SSH_LOG_WARNING);
  EXPECT_EQ(ssh_get_log_callback(), ownCallback);
  EXPECT_EQ(ssh_get_log_userdata(), &userData);
  ssh_set_log_level(SSH_LOG_NOLOG);
  ssh_set_log_callback(nullptr);
  ssh_set_log_userdata(nullptr);
}

// Only the library's own fixed texts count, from the function that writes
// them; the same words from anywhere else change nothing.
TEST(SshPeerLog, ReadsOnlyTheLinesItKnows) {
  sshPeerLog log;
  int dropped = 0;
  log.droppedChannelRequest = [&] { ++dropped; };
  const struct {
    const char* function;
    const char* text;
    std::optional<std::uint32_t> maximumPacket;
    int dropped;
  } lines[] = {
      {"ssh_packet_channel_open_conf", "Remote window : 64000, maxpacket : 32768", 32768, 0},
      {"ssh_packet_disconnect_callback", "Remote window : 1, maxpacket : 10", 32768, 0},
      {"ssh_packet_channel_open_conf", "Remote window : 0, maxpacket : 10", 10, 0},
      {"ssh_packet_socket_callback", "packet: read type 98 [len=44,padding=4,comp=25,payload=25]", 10, 0},
      {"channel_rcv_request", "received exit-status 0", 10, 0},
      {"ssh_packet_socket_callback", "packet: read type 98 [len=44,padding=4,comp=26,payload=26]", 10, 0},
      {"channel_rcv_request", "received exit-status 0", 10, 1},
      {"channel_rcv_request", "Invalid MSG_CHANNEL_REQUEST", 10, 2},
      {"channel_rcv_request", "Invalid exit-status packet", 10, 3},
      {"ssh_message_handle_channel_request", "Invalid MSG_CHANNEL_REQUEST", 10, 3},
  };
  for (const auto& line : lines) {
    log.line(line.function, line.text);
    EXPECT_EQ(log.maximumPacket(), line.maximumPacket) << line.function << ": " << line.text;
    EXPECT_EQ(dropped, line.dropped) << line.function << ": " << line.text;
  }
}

}  // namespace
