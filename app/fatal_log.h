#pragma once
#include <string_view>

namespace player {

// The one log line of the fatal path: local date and time, then the message.
void writeFatalLogLine(std::string_view message);

}  // namespace player
