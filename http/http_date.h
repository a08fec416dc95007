#pragma once
// The Date field of the local server's answers.
#include <chrono>
#include <string>

namespace player {

// An IMF-fixdate such as "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::chrono::system_clock::time_point when);

// The Date field of the current second, formatted once a second rather
// than for every answer. For one thread at a time.
class currentHttpDate {
 public:
  const std::string& text();

 private:
  std::chrono::system_clock::time_point second_;
  std::string text_;
};

}  // namespace player
