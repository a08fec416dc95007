#include "web/html_escaping.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <array>
#include <locale>
#include <span>

#include "reader/percent_coding.h"

namespace {

struct characterReference {
  char character;
  std::string_view written;
};

// The plus sign too, so that no reading of the page as UTF-7 can form
// markup; NUL, which a browser would drop or replace, as U+FFFD.
constexpr std::array<characterReference, 7> pageReferences{{
    {'\0', "\xEF\xBF\xBD"},
    {'"', "&#34;"},
    {'&', "&amp;"},
    {'\'', "&#39;"},
    {'+', "&#43;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
}};

constexpr std::array<characterReference, 5> redirectReferences{{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'"', "&#34;"},
    {'\'', "&#39;"},
}};

void appendReplaced(std::string& out, std::string_view text, std::span<const characterReference> references) {
  for (const char c : text) {
    const auto found = std::ranges::find(references, c, &characterReference::character);
    if (found == references.end()) {
      out += c;
    } else {
      out += found->written;
    }
  }
}

// Anything before the first ":" that holds no "/" counts as a scheme, so
// that spellings a browser would still read as one ("java\tscript:") are
// refused too.
bool allowedScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view scheme = url.substr(0, colon);
  if (scheme.find('/') != std::string_view::npos) return true;
  return std::ranges::any_of(std::array<std::string_view, 3>{"http", "https", "mailto"},
                             [&](std::string_view allowed) {
                               return boost::algorithm::iequals(scheme, allowed, std::locale::classic());
                             });
}

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view text) { appendReplaced(out, text, pageReferences); }

void appendUrlEscaped(std::string& out, std::string_view url) {
  appendHtmlEscaped(out, urlCharactersEscaped(allowedScheme(url) ? url : refusedUrl));
}

void appendRedirectEscaped(std::string& out, std::string_view text) { appendReplaced(out, text, redirectReferences); }
