/*
 * Percent-codes and decodes text byte by byte. The encoders share one loop and differ in the
 * letter case of the digits and in a test that says which bytes stay; the two decoders share
 * another and differ only in how they read "+". A malformed escape makes decoding give nothing
 * instead of a partial text.
 */
#include "ground/percent_coding.h"

#include <charconv>

namespace player {

namespace {

enum class hexLetters { upper, lower };

void appendEscape(std::string& out, unsigned char byte, hexLetters letters) {
  const std::string_view digits = letters == hexLetters::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// Writes every byte at whose position staysAt is false as an escape.
template <class keepTest>
std::string escaped(std::string_view text, hexLetters letters, keepTest staysAt) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The test gets the position, not the character, so that urlCharactersEscaped can look at the
    // two digits after a "%".
    if (staysAt(i)) {
      out += text[i];
    } else {
      appendEscape(out, static_cast<unsigned char>(text[i]), letters);
    }
  }
  return out;
}

// The byte of a well-formed escape at text[pos]; nothing for any other text.
std::optional<unsigned char> escapedByteAt(std::string_view text, std::size_t pos) {
  // Both digits must lie within the text: "%4" has size 2 and gives nothing, "%41" has size 3 and
  // goes on. pos itself must be inside the text.
  if (text[pos] != '%' || pos + 2 >= text.size()) return std::nullopt;
  const char* digits = text.data() + pos + 1;
  unsigned char byte = 0;
  const auto [end, error] = std::from_chars(digits, digits + 2, byte, 16);
  // from_chars stops without an error after the "4" of "%4g"; the comparison of end refuses that.
  if (error != std::errc() || end != digits + 2) return std::nullopt;
  return byte;
}

bool isAsciiAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isUnreserved(char c) { return isAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// RFC 3986: the reserved characters and the unreserved ones may stand in a
// URL as they are.
bool standsInUrl(char c) {
  // "%" is left out, so it stays only when it starts a well-formed escape.
  static constexpr std::string_view reserved = ":/?#[]@!$&'()*+,;=";
  return isUnreserved(c) || reserved.find(c) != std::string_view::npos;
}

enum class plusSign { blank, kept };

std::optional<std::string> decoded(std::string_view text, plusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      const auto byte = escapedByteAt(text, i);
      if (!byte) return std::nullopt;
      out += static_cast<char>(*byte);
      // Steps over the two digits, and the loop over the "%". Decoded bytes are not looked at
      // again: "%2541" gives "%41", not "A".
      i += 2;
    } else if (text[i] == '+' && plus == plusSign::blank) {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string canonicalSearchEncoding(std::string_view text) {
  return escaped(text, hexLetters::upper, [&](std::size_t i) { return isUnreserved(text[i]); });
}

std::string urlCharactersEscaped(std::string_view url) {
  // A lone "%" is escaped itself.
  return escaped(url, hexLetters::upper,
                 [&](std::size_t i) { return standsInUrl(url[i]) || escapedByteAt(url, i).has_value(); });
}

std::string nonAsciiEscaped(std::string_view text) {
  // The cast matters where char is signed: byte 0xC3 would be negative there, count as below 0x80
  // and stay unescaped.
  return escaped(text, hexLetters::lower, [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; });
}

std::optional<std::string> queryComponentDecode(std::string_view text) { return decoded(text, plusSign::blank); }

std::optional<std::string> pathComponentDecode(std::string_view text) { return decoded(text, plusSign::kept); }

}  // namespace player
