#pragma once
// A lone surrogate escape ("\ud800" without its partner) is valid JSON, but
// Boost.JSON's parser refuses it. The replacement gives each one the escape
// of U+FFFD, of the same length, so that every offset stays; the character
// rule refuses U+FFFD in every text that is decoded and used, so only the
// reader's "message", which is never decoded, passes with one.
#include <optional>
#include <string>
#include <string_view>

namespace player {

// The line with every lone surrogate escape replaced, or nothing when it has none.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view line);

}  // namespace player
