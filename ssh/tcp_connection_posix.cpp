/*
 * Implements the socket operations with POSIX calls. A connect runs in non-blocking mode so that
 * poll can bound the wait by the deadline, and the socket returns to blocking mode before the
 * caller gets it. When a step fails after the socket was created, it is closed, so no descriptor
 * leaks.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "ssh/tcp_connection_platform.h"

namespace player {

namespace {

bool setMode(int socket, socketMode mode) {
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  // Writes back the flags just read with only O_NONBLOCK changed, so other status flags survive.
  return fcntl(socket, F_SETFL, mode == socketMode::blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Waits until the connect has finished or the deadline has passed.
bool connectFinished(int socket, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Computed anew on each pass, so signals cannot stretch the wait. Rounding up turns 0.4 ms
    // into 1 ms instead of giving up early, and poll never gets a negative timeout, which would
    // wait forever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{socket, POLLOUT, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A failed connect makes the socket ready too; only SO_ERROR tells success from failure.
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

}  // namespace

result<socket_t> connectSocket(const ipv4Endpoint& endpoint,
                               std::chrono::steady_clock::time_point deadline) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return fail("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  const int on = 1;
  const int sendBuffer = fetchSendBuffer;
  // Stops at the first failure, and the connect below is then skipped.
  bool connected = setMode(socket, socketMode::nonBlocking) &&
                   setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
                   setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) == 0;
  if (connected && ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINPROGRESS means that the connect goes on in the background; any other error is final. A
    // connect that succeeds at once needs no wait.
    connected = errno == EINPROGRESS && connectFinished(socket, deadline);
  }
  if (!connected || !setMode(socket, socketMode::blocking)) {
    ::close(socket);
    return fail("no connection");
  }
  return socket;
}

std::optional<socket_t> duplicateSocket(socket_t socket) {
  // Unlike plain dup, this sets close-on-exec on the copy, so it does not leak into programs the
  // process starts.
  const int copy = fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::nullopt;
  return copy;
}

// Linux leaves quick-acknowledgement mode by itself, at the latest when the
// socket sends soon after it has received, so this holds only until then.
void acknowledgeNextAtOnce(socket_t socket) {
  const int on = 1;
  (void)setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Acts on the connection rather than the descriptor, so duplicates are cut off too; the descriptor
// itself still has to be closed.
void shutdownSocket(socket_t socket) { ::shutdown(socket, SHUT_RDWR); }

void closeSocket(socket_t socket) { ::close(socket); }

}  // namespace player
