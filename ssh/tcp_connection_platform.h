#pragma once
// What each platform's socket file provides to tcp_connection.cpp.
#include <chrono>
#include <optional>

#include "ssh/tcp_connection.h"

namespace player {

// A fetch sends a few kilobytes. What a reader that stops reading can make
// the player hold stays small in the kernel too: the answers it provokes
// wait in the SSH library, which fails the connection past 1 MiB.
constexpr int fetchSendBuffer = 64 * 1024;

// How the platform files set a socket while it connects and after.
enum class socketMode { blocking, nonBlocking };

// A connected, blocking TCP socket with TCP_NODELAY and the send buffer set
// and, where the platform keeps such a setting, every segment acknowledged
// at once; or a failure once the deadline has passed.
result<socket_t> connectSocket(const ipv4Endpoint& endpoint,
                               std::chrono::steady_clock::time_point deadline);

// Has what arrives next acknowledged at once rather than after the delayed
// acknowledgement's timer, where the platform can only promise that until
// the next send. Errors are ignored: a delayed acknowledgement costs time,
// never the exchange.
void acknowledgeNextAtOnce(socket_t socket);

}  // namespace player
