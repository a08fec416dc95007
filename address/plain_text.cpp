#include "address/plain_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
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

constexpr bool isControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Below U+0600 the only format character is U+00AD; this spares the search
// for Latin, Greek and Cyrillic letters.
static_assert(formatCharacters[0].first == 0x00AD && formatCharacters[0].last == 0x00AD &&
              formatCharacters[1].first == 0x0600);
bool isFormat(char32_t c) { return c < 0x0600 ? c == 0x00AD : inRanges(formatCharacters, c); }

constexpr std::uint64_t everyByte(std::uint8_t value) { return 0x0101010101010101u * value; }

// Eight bytes read into one word put the first byte lowest.
static_assert(std::endian::native == std::endian::little);

// The index of the first byte whose high bit is set in marks, or 8.
std::size_t firstMarkedByte(std::uint64_t marks) {
  return marks == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

// The bytes, with their high bit cleared, that are at least n (1 to 0x80):
// the sum sees seven bits of each byte, so none carries into the next.
std::uint64_t atLeast(std::uint64_t lowBits, std::uint8_t n) {
  return (lowBits + everyByte(static_cast<std::uint8_t>(0x80 - n))) & everyByte(0x80);
}

std::uint64_t eightAt(const unsigned char* p) {
  std::uint64_t eight;
  std::memcpy(&eight, p, 8);
  return eight;
}

// How many of the eight bytes at p, from the first on, are ASCII.
std::size_t leadingAscii(const unsigned char* p) { return firstMarkedByte(eightAt(p) & everyByte(0x80)); }

// What the character rule refuses below U+10000, one bit per code point,
// made from the lists above when the program is built: every control and
// format character and U+FFFD (the line feed among them).
constexpr char32_t bitmapEnd = 0x10000;
constexpr auto refusedBelowBitmapEnd = [] {
  std::array<std::uint64_t, bitmapEnd / 64> bits{};
  const auto refuse = [&bits](char32_t c) { bits[c / 64] |= std::uint64_t{1} << (c % 64); };
  for (char32_t c = 0; c <= 0x9F; ++c) {
    if (isControl(c)) refuse(c);
  }
  for (const codeRange range : formatCharacters) {
    for (char32_t c = range.first; c <= range.last && c < bitmapEnd; ++c) refuse(c);
  }
  refuse(0xFFFD);
  return bits;
}();

constexpr bool noneRefused(char32_t first, char32_t last) {
  for (char32_t c = first; c <= last; ++c) {
    if (refusedBelowBitmapEnd[c / 64] >> (c % 64) & 1) return false;
  }
  return true;
}
// The short way of the leads 0xC3 to 0xD7 below rests on this: U+00C0 to
// U+05FF hold letters and marks only.
static_assert(noneRefused(0x00C0, 0x05FF));

// A control character, a format character or U+FFFD.
bool refusedCharacter(char32_t c) {
  if (c < bitmapEnd) return (refusedBelowBitmapEnd[c / 64] >> (c % 64) & 1) != 0;
  return isFormat(c);
}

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
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  for (const auto* p = begin; p < end;) {
    // Reader lines are mostly ASCII: such bytes, eight at a time, need no
    // decoding, up to the first that is none.
    const unsigned char lead = *p;
    if (lead < 0x80) {
      if (end - p < 8) {
        ++p;
        continue;
      }
      for (std::size_t ascii = 8; ascii == 8 && end - p >= 8; p += ascii) ascii = leadingAscii(p);
      continue;
    }
    // The common sequences outside ASCII take a short way: two bytes from
    // 0xC2 on (no overlong form starts there), and three bytes whose lead
    // allows every continuation (0xE0 and 0xED limit the second byte).
    if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && isContinuation(p[1])) {
      p += 2;
      continue;
    }
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && end - p >= 3 && isContinuation(p[1]) &&
        isContinuation(p[2])) {
      p += 3;
      continue;
    }
    std::size_t pos = static_cast<std::size_t>(p - begin);
    if (!decodeAt(text, pos)) return false;
    p = begin + pos;
  }
  return true;
}

bool plainReaderText(std::string_view text, lineFeeds feeds) {
  for (std::size_t pos = 0; pos < text.size();) {
    // The same rule for ASCII, without decoding.
    if (const auto b = static_cast<unsigned char>(text[pos]); b < 0x80) {
      if (isControl(b) && !(b == '\n' && feeds == lineFeeds::allowed)) return false;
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

// How many of the eight bytes at p, from the first on, are ASCII but no
// control character (the line feed is none where it is allowed): isControl
// for eight bytes at once.
std::size_t leadingPlainAscii(const unsigned char* p, lineFeeds feeds) {
  const std::uint64_t eight = eightAt(p);
  const std::uint64_t high = everyByte(0x80);
  const std::uint64_t low = eight & ~high;
  std::uint64_t controls = ~atLeast(low, 0x20) | atLeast(low, 0x7F);
  if (feeds == lineFeeds::allowed) controls &= atLeast(low ^ everyByte('\n'), 1);
  return firstMarkedByte(((eight & high) | controls) & high);
}

}  // namespace

bool plainValidReaderText(std::string_view utf8, lineFeeds feeds) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const end = begin + utf8.size();
  for (const auto* p = begin; p < end;) {
    // A run of ASCII, eight bytes at a time up to the first that is no
    // plain ASCII; letters outside ASCII go one by one.
    const unsigned char lead = *p;
    if (lead < 0x80 && end - p >= 8) {
      const auto* const run = p;
      for (std::size_t plain = 8; plain == 8 && end - p >= 8; p += plain) plain = leadingPlainAscii(p, feeds);
      if (p != run) continue;
    }
    // Valid UTF-8: the lead byte tells the length, and the continuation
    // bytes need no check. Only a text cut short could read past its end.
    const std::ptrdiff_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (end - p < length) return false;
    if (lead >= 0xC3 && lead <= 0xD7) {
      p += 2;
      continue;
    }
    char32_t c = 0;
    if (lead < 0x80) {
      c = lead, p += 1;
    } else if (lead < 0xE0) {
      c = (lead & 0x1Fu) << 6 | (p[1] & 0x3Fu), p += 2;
    } else if (lead < 0xF0) {
      c = (lead & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu), p += 3;
    } else {
      c = (lead & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu), p += 4;
    }
    if (c == U'\n' && feeds == lineFeeds::allowed) continue;
    if (refusedCharacter(c)) return false;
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
