/*
 * Parses IPv4 endpoints and keeps a connected socket in a state object that the connection shares
 * with its shutdown functions. Each use of the socket takes the state's mutex and checks the open
 * flag first, so a call that comes after the close does nothing.
 */
#include "ssh/tcp_connection.h"

#include <charconv>
#include <mutex>
#include <string>

#include "ssh/tcp_connection_platform.h"

namespace player {

// The destructor of the connection closes the socket; a shutdown function that lives longer keeps
// only the mutex and the flag alive.
struct tcpConnection::socketState {
  std::mutex mutex;
  socket_t socket;
  bool open = true;

  explicit socketState(socket_t s) : socket(s) {}
  void shutdown() {
    const std::lock_guard lock(mutex);
    // The lock is held across the call, because a close in between could let the system reuse the
    // number for another socket.
    if (open) shutdownSocket(socket);
  }
  void close() {
    const std::lock_guard lock(mutex);
    if (open) closeSocket(socket);
    open = false;
  }
};

namespace {

std::optional<unsigned> decimal(std::string_view text, unsigned max) {
  // Five digits always fit an unsigned. A leading zero is refused, so "010" fails while "0"
  // passes.
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "12a" is caught by the end position.
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ipv4Endpoint> parseIpv4Endpoint(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = decimal(text.substr(colon + 1), 65535);
  if (!port || *port == 0) return std::nullopt;
  std::string_view address = text.substr(0, colon);
  ipv4Endpoint endpoint;
  endpoint.port = static_cast<std::uint16_t>(*port);
  for (int part = 0; part < 4; ++part) {
    // The fourth part takes all the remaining text: "1.2.3.4.5" leaves "4.5", which decimal
    // refuses.
    const auto dot = part < 3 ? address.find('.') : address.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto octet = decimal(address.substr(0, dot), 255);
    if (!octet) return std::nullopt;
    endpoint.address = endpoint.address << 8 | *octet;
    address.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  if (!address.empty()) return std::nullopt;
  return endpoint;
}

tcpConnection::tcpConnection(std::shared_ptr<socketState> state) : state_(std::move(state)) {}

tcpConnection::~tcpConnection() {
  // A moved-from connection has no state and closes nothing.
  if (state_) state_->close();
}

result<tcpConnection> tcpConnection::open(const ipv4Endpoint& endpoint,
                                          std::chrono::steady_clock::time_point deadline) {
  const socket_t socket = TRY(connectSocket(endpoint, deadline));
  return tcpConnection(std::make_shared<socketState>(socket));
}

std::optional<socket_t> tcpConnection::duplicate() const {
  const std::lock_guard lock(state_->mutex);
  if (!state_->open) return std::nullopt;
  return duplicateSocket(state_->socket);
}

void tcpConnection::acknowledgeNextAtOnce() const {
  const std::lock_guard lock(state_->mutex);
  if (state_->open) player::acknowledgeNextAtOnce(state_->socket);
}

std::function<void()> tcpConnection::shutdownFunction() const {
  // Captures the shared state, not this.
  return [state = state_] { state->shutdown(); };
}

}  // namespace player
