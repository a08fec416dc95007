#pragma once
// What each platform's socket file provides to tcp_connection.cpp.
#include <chrono>
#include <optional>

#include "reader/tcp_connection.h"

namespace player {

// A connected, blocking TCP socket with TCP_NODELAY set, or a failure once
// the deadline has passed.
result<socket_t> connectSocket(const ipv4Endpoint& endpoint,
                               std::chrono::steady_clock::time_point deadline);

std::optional<socket_t> duplicateSocket(socket_t socket);

}  // namespace player
