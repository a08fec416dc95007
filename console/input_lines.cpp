#include "console/input_lines.h"

#include <utility>

namespace player {

namespace {

constexpr std::size_t maxLineBytes = 65535;  // before the line feed

}  // namespace

inputLines::inputLines(byteSource source) : source_(std::move(source)) {}

result<std::optional<std::string>> inputLines::next() {
  std::size_t scanned = 0;
  for (;;) {
    const auto lineFeed = buffered_.find('\n', scanned);
    if (lineFeed != std::string::npos && lineFeed <= maxLineBytes) {
      std::string line = buffered_.substr(0, lineFeed);
      buffered_.erase(0, lineFeed + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (buffered_.size() > maxLineBytes) return fail("Die Eingabezeile ist zu lang.");
    scanned = buffered_.size();
    if (ended_) {
      if (buffered_.empty()) return std::optional<std::string>{};
      std::string line = std::exchange(buffered_, {});
      if (line.back() == '\r') line.pop_back();
      return line;
    }
    char chunk[4096];
    const std::ptrdiff_t got = source_(chunk, sizeof chunk);
    if (got < 0) return fail("Die Eingabe konnte nicht gelesen werden.");
    if (got == 0) ended_ = true;
    buffered_.append(chunk, static_cast<std::size_t>(got > 0 ? got : 0));
  }
}

}  // namespace player
