#pragma once
// The small markup of a page's main text: backslash escapes and inline links
// "[label](path)" whose path is a reader path.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "page/reader_page.h"

namespace player {

// A page's links: at most this many, each label at most this many
// characters (its path at most a reader path's bytes).
inline constexpr std::size_t maxLinks = 64;
inline constexpr std::size_t maxLabelCharacters = 180;

struct textAndLinks {
  std::string text;
  std::vector<readerLink> links;
};

// One left-to-right pass; cannot fail. Input: a decoded main text that obeys
// the character rule with line feeds allowed. The second form makes the
// display text out of the main text's own storage: no second buffer of
// the page's size.
textAndLinks readerTextAndLinks(std::string_view mainText);
textAndLinks readerTextAndLinksInPlace(std::string&& mainText);

// Every backslash before an ASCII punctuation character is removed.
std::string unescapeReaderLabel(std::string_view rawLabel);

}  // namespace player
