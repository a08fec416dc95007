#include "address/plain_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace player {

namespace {

struct codeRange {
  char32_t first;
  char32_t last;
};

// General category Cf, as the character rule lists it.
constexpr std::array formatCharacters{
    codeRange{0x00AD, 0x00AD},   codeRange{0x0600, 0x0605},   codeRange{0x061C, 0x061C},
    codeRange{0x06DD, 0x06DD},   codeRange{0x070F, 0x070F},   codeRange{0x0890, 0x0891},
    codeRange{0x08E2, 0x08E2},   codeRange{0x180E, 0x180E},   codeRange{0x200B, 0x200F},
    codeRange{0x202A, 0x202E},   codeRange{0x2060, 0x2064},   codeRange{0x2066, 0x206F},
    codeRange{0xFEFF, 0xFEFF},   codeRange{0xFFF9, 0xFFFB},   codeRange{0x110BD, 0x110BD},
    codeRange{0x110CD, 0x110CD}, codeRange{0x13430, 0x1343F}, codeRange{0x1BCA0, 0x1BCA3},
    codeRange{0x1D173, 0x1D17A}, codeRange{0xE0001, 0xE0001}, codeRange{0xE0020, 0xE007F},
};

constexpr std::array whiteSpace{
    codeRange{0x0009, 0x000D}, codeRange{0x0020, 0x0020}, codeRange{0x0085, 0x0085},
    codeRange{0x00A0, 0x00A0}, codeRange{0x1680, 0x1680}, codeRange{0x2000, 0x200A},
    codeRange{0x2028, 0x2029}, codeRange{0x202F, 0x202F}, codeRange{0x205F, 0x205F},
    codeRange{0x3000, 0x3000},
};

// The ranges are sorted and disjoint.
template <std::size_t N>
bool inRanges(const std::array<codeRange, N>& ranges, char32_t c) {
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                                   [](codeRange r, char32_t value) { return r.last < value; });
  return it != ranges.end() && it->first <= c;
}

bool isControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Below U+0600 the only format character is U+00AD; this spares the search
// for Latin, Greek and Cyrillic letters.
static_assert(formatCharacters[0].first == 0x00AD && formatCharacters[0].last == 0x00AD &&
              formatCharacters[1].first == 0x0600);
bool isFormat(char32_t c) { return c < 0x0600 ? c == 0x00AD : inRanges(formatCharacters, c); }

// Shared by the loops below so that the compiler can inline it there.
inline std::optional<char32_t> decodeAt(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!isContinuation(b)) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  pos += length;
  return c;
}

}  // namespace

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) { return decodeAt(text, pos); }

bool validUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Reader lines are mostly ASCII: eight such bytes at a time need no decoding.
    if (text.size() - pos >= 8) {
      std::uint64_t eight;
      std::memcpy(&eight, text.data() + pos, 8);
      if ((eight & 0x8080808080808080u) == 0) {
        pos += 8;
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    // Two-byte sequences (Latin, Greek, Cyrillic letters) are the common
    // case outside ASCII: no overlong form starts at 0xC2 or above.
    if (lead >= 0xC2 && lead <= 0xDF && text.size() - pos >= 2 &&
        isContinuation(static_cast<unsigned char>(text[pos + 1]))) {
      pos += 2;
      continue;
    }
    if (!decodeAt(text, pos)) return false;
  }
  return true;
}

bool plainReaderText(std::string_view text, lineFeeds feeds) {
  for (std::size_t pos = 0; pos < text.size();) {
    // The same rule for ASCII, without decoding.
    if (const auto b = static_cast<unsigned char>(text[pos]); b < 0x80) {
      if ((b < 0x20 && !(b == '\n' && feeds == lineFeeds::allowed)) || b == 0x7F) return false;
      ++pos;
      continue;
    }
    const auto c = decodeAt(text, pos);
    if (!c) return false;
    if (*c == U'\n' && feeds == lineFeeds::allowed) continue;
    if (isControl(*c) || *c == 0xFFFD || isFormat(*c)) return false;
  }
  return true;
}

namespace {

constexpr std::uint64_t everyByte(std::uint8_t value) { return 0x0101010101010101u * value; }

// Eight ASCII bytes that are no control characters: all below 0x80, none
// below 0x20, none 0x7F.
bool plainAsciiBlock(std::uint64_t eight) {
  const std::uint64_t high = everyByte(0x80);
  const std::uint64_t below20 = (eight - everyByte(0x20)) & ~eight & high;
  const std::uint64_t del = eight ^ everyByte(0x7F);
  const std::uint64_t is7F = (del - everyByte(0x01)) & ~del & high;
  return ((eight & high) | below20 | is7F) == 0;
}

}  // namespace

bool plainValidReaderText(std::string_view utf8, lineFeeds feeds) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const end = begin + utf8.size();
  for (const auto* p = begin; p < end;) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      if ((lead < 0x20 && !(lead == '\n' && feeds == lineFeeds::allowed)) || lead == 0x7F) return false;
      ++p;
      // Within a run of ASCII, eight plain bytes at a time.
      std::uint64_t eight;
      while (end - p >= 8 && (std::memcpy(&eight, p, 8), plainAsciiBlock(eight))) p += 8;
      continue;
    }
    // U+00C0 to U+05FF: letters and marks of the Latin, Greek, Cyrillic,
    // Armenian and Hebrew scripts, no control or format character among them.
    if (lead >= 0xC3 && lead <= 0xD7 && end - p >= 2) {
      p += 2;
      continue;
    }
    std::size_t pos = static_cast<std::size_t>(p - begin);
    const auto c = decodeAt(utf8, pos);
    if (!c || isControl(*c) || *c == 0xFFFD || isFormat(*c)) return false;
    p = begin + pos;
  }
  return true;
}

std::size_t codePointCount(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char b) { return !isContinuation(static_cast<unsigned char>(b)); }));
}

bool isWhiteSpace(char32_t c) { return inRanges(whiteSpace, c); }

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const auto c = decodeUtf8(text, next);
    if (!c || !isWhiteSpace(*c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && isContinuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t next = start;
    const auto c = decodeUtf8(text, next);
    if (!c || next != end || !isWhiteSpace(*c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace player
