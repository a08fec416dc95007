#pragma once
// Standard input as lines: a line feed ends a line, a carriage return just
// before it is dropped, and the last line may end at the end of the input.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "ground/failure.h"

namespace player {

class inputLines {
 public:
  // Reads bytes: the number read, 0 at the end, -1 on failure.
  using byteSource = std::function<std::ptrdiff_t(char*, std::size_t)>;

  explicit inputLines(byteSource source);

  // The next line; nothing at the end of the input; a failure when reading
  // fails or a line holds more than 65535 bytes before its line feed.
  result<std::optional<std::string>> next();

 private:
  byteSource source_;
  std::string buffered_;
  bool ended_ = false;
};

}  // namespace player
