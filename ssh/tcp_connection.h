#pragma once
// The reader client's own TCP connection: an IPv4 literal, a connect bounded
// by a deadline, TCP_NODELAY, acknowledgements without delay, and a shutdown
// that any thread may call.
#include <libssh/libssh.h>  // socket_t, the socket type the SSH library takes

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "ground/failure.h"

namespace player {

struct ipv4Endpoint {
  std::uint32_t address = 0;  // host byte order
  std::uint16_t port = 0;
};

// "a.b.c.d:port" with a port from 1 to 65535; no names, no white space.
std::optional<ipv4Endpoint> parseIpv4Endpoint(std::string_view text);

class tcpConnection {
 public:
  // Connects with TCP_NODELAY set; gives up at the deadline. The failure
  // message is internal.
  static result<tcpConnection> open(const ipv4Endpoint& endpoint,
                                    std::chrono::steady_clock::time_point deadline);

  tcpConnection(tcpConnection&&) noexcept = default;
  tcpConnection& operator=(tcpConnection&&) noexcept = delete;
  ~tcpConnection();  // closes the socket

  // A second socket for the same connection, for a library that closes the
  // socket it is given. The caller owns it.
  std::optional<socket_t> duplicate() const;

  // To be called before each wait for the peer: what arrives next is
  // acknowledged at once. A server without TCP_NODELAY (OpenSSH's sshd for a
  // subsystem) holds its next small packet until the last one is
  // acknowledged, and a delayed acknowledgement costs each such pair about
  // 40 ms.
  void acknowledgeNextAtOnce() const;

  // Ends every pending and later read and write on the connection at once.
  // Safe from any thread, at any time and more than once, also after the
  // connection is closed: the returned function may outlive the connection.
  std::function<void()> shutdownFunction() const;

 private:
  struct socketState;
  explicit tcpConnection(std::shared_ptr<socketState> state);
  std::shared_ptr<socketState> state_;
};

// Platform primitives, also used by the bundled servers.
void shutdownSocket(socket_t socket);  // both directions; errors are ignored
void closeSocket(socket_t socket);
// A second socket for the same connection, which the caller owns.
std::optional<socket_t> duplicateSocket(socket_t socket);

}  // namespace player
