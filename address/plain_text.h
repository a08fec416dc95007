#pragma once
// The one character rule for reader texts, and the small Unicode helpers the
// address grammar, the decoder and the readers share.
#include <cstddef>
#include <optional>
#include <string_view>

namespace player {

enum class lineFeeds { refused, allowed };

// Valid UTF-8 without control characters (Cc; U+000A only where line feeds
// are allowed), format characters (Cf) or U+FFFD. The empty text passes.
bool plainReaderText(std::string_view text, lineFeeds feeds);
// The same rule for a text already known to be valid UTF-8 (one decoded from
// a line that was checked): it is not checked again, and the common
// characters take a short way.
bool plainValidReaderText(std::string_view utf8, lineFeeds feeds);

bool validUtf8(std::string_view text);

// Number of code points of a text known to be valid UTF-8.
std::size_t codePointCount(std::string_view utf8);

bool isWhiteSpace(char32_t c);  // the Unicode White_Space property

// The text without leading and trailing White_Space characters. Bytes that do
// not form valid UTF-8 are not white space and stay.
std::string_view trimWhiteSpace(std::string_view text);

// Decodes the code point starting at text[pos]; on success advances pos.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos);

}  // namespace player
