/*
 * Builds and takes apart the loopback address; portOf accepts a text only when the regex matches
 * all of it.
 */
#include "tests/support/local_url.h"

#include <regex>
#include <stdexcept>

namespace player {

std::string hostOf(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }

unsigned short portOf(const std::string& url) {
  // Compiled once, on the first call.
  static const std::regex pattern(R"(^http://127\.0\.0\.1:([0-9]+)/.*$)");
  std::smatch match;
  if (!std::regex_match(url, match, pattern)) throw std::runtime_error("no local URL: " + url);
  return static_cast<unsigned short>(std::stoi(match[1]));
}

}  // namespace player
