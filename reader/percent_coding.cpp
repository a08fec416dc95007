#include "reader/percent_coding.h"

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
    if (staysAt(i)) {
      out += text[i];
    } else {
      appendEscape(out, static_cast<unsigned char>(text[i]), letters);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether text holds a well-formed escape at pos.
bool escapeAt(std::string_view text, std::size_t pos) {
  return text[pos] == '%' && pos + 2 < text.size() && hexValue(text[pos + 1]) >= 0 && hexValue(text[pos + 2]) >= 0;
}

bool isAsciiAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isUnreserved(char c) { return isAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// RFC 3986: the reserved characters and the unreserved ones may stand in a
// URL as they are.
bool standsInUrl(char c) {
  static constexpr std::string_view reserved = ":/?#[]@!$&'()*+,;=";
  return isUnreserved(c) || reserved.find(c) != std::string_view::npos;
}

enum class plusSign { blank, kept };

std::optional<std::string> decoded(std::string_view text, plusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (!escapeAt(text, i)) return std::nullopt;
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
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
  return escaped(url, hexLetters::upper, [&](std::size_t i) { return standsInUrl(url[i]) || escapeAt(url, i); });
}

std::string nonAsciiEscaped(std::string_view text) {
  return escaped(text, hexLetters::lower, [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; });
}

std::optional<std::string> queryComponentDecode(std::string_view text) { return decoded(text, plusSign::blank); }

std::optional<std::string> pathComponentDecode(std::string_view text) { return decoded(text, plusSign::kept); }
