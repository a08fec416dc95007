#pragma once
// Values fixed when the player is built (see cmake/build_constants.cmake).
#include <chrono>
#include <string_view>

namespace player {

// The reader server: an IPv4 literal and its port, so no name is looked up.
extern const std::string_view ReaderEndpoint;
// Standard base64 of the reader's ssh-ed25519 host key in SSH wire form.
extern const std::string_view pinnedHostKey;
// Shown in the page header.
extern const std::string_view playerVersion;
// Bounds every fetch: 30 seconds.
extern const std::chrono::milliseconds readerFetchDeadline;

}  // namespace player
