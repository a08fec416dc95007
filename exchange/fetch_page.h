#pragma once
// One complete reader exchange over SSH for one reader path.
#include <chrono>
#include <string>
#include <string_view>

#include "answer/reader_status.h"
#include "exchange/reader_error_sink.h"  // errorStreamBudget

namespace player {

// What a fetch reaches and trusts. Production uses the compiled-in values;
// tests point fetches at their own servers with short deadlines.
struct fetchSettings {
  std::string endpoint;               // IPv4 literal and port
  std::string hostKey;                // base64 of the pinned key's wire form
  std::chrono::milliseconds deadline;  // bounds the whole exchange
};

// The compiled-in endpoint and key, and the 30-second deadline.
const fetchSettings& productionFetchSettings();

pageResult fetchPage(std::string_view path);
pageResult fetchPageWith(std::string_view path, const fetchSettings& settings);

}  // namespace player
