#include "reader/ssh_peer_log.h"

#include <libssh/libssh.h>

#include <charconv>

namespace player {

namespace {

// The level at which libssh 0.10 names each packet it reads and each channel
// request it takes apart.
constexpr int packetLevel = SSH_LOG_PACKET;

constexpr int channelRequestType = 98;  // SSH_MSG_CHANNEL_REQUEST
// Type, recipient channel, the string "exit-status", want-reply and the
// four bytes of the status: the one size an exit-status may have.
constexpr std::uint32_t exitStatusPayload = 1 + 4 + (4 + 11) + 1 + 4;

void onLogLine(int, const char* function, const char* buffer, void* userData) {
  if (function == nullptr || buffer == nullptr) return;
  const std::string_view name(function);
  std::string_view text(buffer);
  // The library writes "function: text".
  if (text.starts_with(name) && text.substr(name.size()).starts_with(": ")) text.remove_prefix(name.size() + 2);
  static_cast<sshPeerLog*>(userData)->line(name, text);
}

// The decimal number right after `label` in `text`.
std::optional<std::uint32_t> numberAfter(std::string_view text, std::string_view label) {
  const auto at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + label.size();
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end == begin) return std::nullopt;
  return value;
}

}  // namespace

sshPeerLog::sshPeerLog()
    : formerLevel_(ssh_get_log_level()),
      formerCallback_(ssh_get_log_callback()),
      formerUserData_(ssh_get_log_userdata()) {
  ssh_set_log_userdata(this);
  ssh_set_log_callback(onLogLine);
  ssh_set_log_level(packetLevel);
}

sshPeerLog::~sshPeerLog() {
  ssh_set_log_level(formerLevel_);
  ssh_set_log_callback(formerCallback_);
  ssh_set_log_userdata(formerUserData_);
}

void sshPeerLog::dropped() {
  if (droppedChannelRequest) droppedChannelRequest();
}

void sshPeerLog::line(std::string_view function, std::string_view text) {
  if (function == "ssh_packet_socket_callback") {
    if (!text.starts_with("packet: read type ")) return;
    const auto type = numberAfter(text, "packet: read type ");
    const auto payload = numberAfter(text, ",payload=");
    packetType_ = type ? static_cast<int>(*type) : -1;
    packetPayload_ = payload.value_or(0);
  } else if (function == "ssh_packet_channel_open_conf") {
    if (!text.starts_with("Remote window : ")) return;
    if (const auto size = numberAfter(text, ", maxpacket : ")) maximumPacket_ = *size;
  } else if (function == "channel_rcv_request") {
    if (text.starts_with("received exit-status ")) {
      if (packetType_ != channelRequestType || packetPayload_ != exitStatusPayload) dropped();
    } else if (text == "Invalid exit-status packet" || text == "Invalid MSG_CHANNEL_REQUEST") {
      dropped();
    }
  }
}

}  // namespace player
