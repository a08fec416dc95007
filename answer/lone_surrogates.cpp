#include "answer/lone_surrogates.h"

#include <cstring>

namespace player {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 surrogate of a "\\uDxxx" escape at line[at] (0xD800 to
// 0xDFFF), or nothing for any other escape. Most escapes are told apart by
// their third character.
std::optional<unsigned> surrogateEscapeAt(std::string_view line, std::size_t at) {
  if (line.size() - at < 6 || line[at + 1] != 'u' || (line[at + 2] != 'd' && line[at + 2] != 'D')) {
    return std::nullopt;
  }
  const int second = hexDigit(line[at + 3]);
  const int third = hexDigit(line[at + 4]);
  const int fourth = hexDigit(line[at + 5]);
  if (second < 8 || third < 0 || fourth < 0) return std::nullopt;
  return 0xD000u | static_cast<unsigned>(second << 8 | third << 4 | fourth);
}

bool isHighSurrogate(unsigned unit) { return unit <= 0xDBFF; }

}  // namespace

std::optional<std::string> withLoneSurrogatesReplaced(std::string_view line) {
  std::optional<std::string> replaced;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\\', end - p))) != nullptr;) {
    const auto at = static_cast<std::size_t>(p - begin);
    const auto unit = surrogateEscapeAt(line, at);
    if (!unit) {
      p += 2;  // a one-character escape or the start of another: its rest holds no backslash
      if (p > end) break;
      continue;
    }
    if (isHighSurrogate(*unit)) {
      const bool escapeFollows = line.size() - at >= 12 && line[at + 6] == '\\';
      const auto next = escapeFollows ? surrogateEscapeAt(line, at + 6) : std::nullopt;
      if (next && !isHighSurrogate(*next)) {
        p += 12;
        continue;
      }
    }
    if (!replaced) replaced.emplace(line);
    replaced->replace(at + 2, 4, "fffd");
    p += 6;
  }
  return replaced;
}

}  // namespace player
