// Winsock version of the socket primitives.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first: mstcpip.h needs its types.
#include <mstcpip.h>

#include "ssh/tcp_connection_platform.h"

namespace player {

namespace {

// Winsock must be started once per process before the first socket call; it
// stays up until the process ends.
bool winsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

bool setMode(SOCKET socket, socketMode mode) {
  u_long nonBlocking = mode == socketMode::blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

// Waits until the connect has finished or the deadline has passed. select
// reports a failed connect in the exception set.
bool connectFinished(SOCKET socket, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  timeval timeout{};
  timeout.tv_sec = static_cast<long>(left.count() / 1000000);
  timeout.tv_usec = static_cast<long>(left.count() % 1000000);
  if (select(0, nullptr, &writable, &failed, &timeout) <= 0) return false;
  if (!FD_ISSET(socket, &writable) || FD_ISSET(socket, &failed)) return false;
  int error = 0;
  int length = sizeof error;
  return getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
         error == 0;
}

// Every segment acknowledged at once, for the life of the connection: a
// server that holds its next small packet until the last one is
// acknowledged would otherwise wait for the delayed acknowledgement's timer.
// Windows versions without the setting refuse it, and then the delay stays.
void acknowledgeEverySegment(SOCKET socket) {
  TCP_ACK_FREQUENCY_PARAMETERS everySegment{};
  everySegment.TcpDelayedAckFrequency = 1;
  DWORD returned = 0;
  (void)WSAIoctl(socket, SIO_TCP_SET_ACK_FREQUENCY, &everySegment, sizeof everySegment, nullptr, 0, &returned,
                 nullptr, nullptr);
}

}  // namespace

result<socket_t> connectSocket(const ipv4Endpoint& endpoint,
                               std::chrono::steady_clock::time_point deadline) {
  if (!winsockReady()) return fail("no winsock");
  const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return fail("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  const BOOL on = TRUE;
  const int sendBuffer = fetchSendBuffer;
  bool connected = setMode(socket, socketMode::nonBlocking) &&
                   setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                              sizeof on) == 0 &&
                   setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer),
                              sizeof sendBuffer) == 0;
  if (connected && ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    connected = WSAGetLastError() == WSAEWOULDBLOCK && connectFinished(socket, deadline);
  }
  if (!connected || !setMode(socket, socketMode::blocking)) {
    closesocket(socket);
    return fail("no connection");
  }
  acknowledgeEverySegment(socket);
  return socket;
}

// Both handles refer to the same connection, so a shutdown through either
// ends it for both.
std::optional<socket_t> duplicateSocket(socket_t socket) {
  WSAPROTOCOL_INFOW info;
  if (WSADuplicateSocketW(socket, GetCurrentProcessId(), &info) != 0) return std::nullopt;
  const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (copy == INVALID_SOCKET) return std::nullopt;
  return copy;
}

// The acknowledgement frequency set at the connect holds until the socket
// closes; nothing to renew.
void acknowledgeNextAtOnce(socket_t) {}

void shutdownSocket(socket_t socket) { ::shutdown(socket, SD_BOTH); }

void closeSocket(socket_t socket) { closesocket(socket); }

}  // namespace player
