#include "html/html_escaping.h"

#include <boost/algorithm/string/predicate.hpp>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <locale>

#include "ground/percent_coding.h"

namespace player {

namespace {

struct characterReference {
  char character;
  std::string_view written;
};

// For each byte the number of its reference, 0 where it stands for itself:
// one look-up a byte of a long page text, in a table of a few hundred bytes.
struct referenceTable {
  std::array<std::uint8_t, 256> number{};
  std::array<std::string_view, 8> written{};  // written[0] is unused
};

constexpr referenceTable tableOf(std::initializer_list<characterReference> references) {
  referenceTable table;
  std::uint8_t number = 0;
  for (const characterReference& each : references) {
    table.written[++number] = each.written;
    table.number[static_cast<unsigned char>(each.character)] = number;
  }
  return table;
}

// The plus sign too, so that no reading of the page as UTF-7 can form
// markup; NUL, which a browser would drop or replace, as U+FFFD.
constexpr referenceTable pageReferences = tableOf({
    {'\0', "\xEF\xBF\xBD"},
    {'"', "&#34;"},
    {'&', "&amp;"},
    {'\'', "&#39;"},
    {'+', "&#43;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
});

// In element text the bytes after which a browser may break a line are
// told apart too.
constexpr std::uint8_t breaksHere = 0xFF;
constexpr referenceTable textReferences = [] {
  referenceTable table = pageReferences;
  for (const char blank : {' ', '\t', '\n'}) table.number[static_cast<unsigned char>(blank)] = breaksHere;
  return table;
}();

constexpr referenceTable redirectReferences = tableOf({
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'"', "&#34;"},
    {'\'', "&#39;"},
});

// Bytes that stand for themselves are copied a run at a time.
void appendReplaced(std::string& out, std::string_view text, const referenceTable& references) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t number = references.number[static_cast<unsigned char>(text[i])];
    if (number == 0) continue;
    out.append(text.data() + runStart, i - runStart);
    out += references.written[number];
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// A combining mark or an emoji modifier belongs to the character before it:
// a break opportunity between them would split what shows as one.
bool joinsPrevious(std::string_view text, std::size_t at) {
  static const re2::RE2 joining(R"([\p{M}\x{1F3FB}-\x{1F3FF}])");
  std::size_t end = at + 1;
  while (end < text.size() && !startsCharacter(text[end])) ++end;
  return re2::RE2::FullMatch(re2::StringPiece(text.data() + at, end - at), joining);
}

// Where a run that has reached breakRunBytes at limit is broken: the next
// start of a character that does not join the one before, or, after a few
// bytes of joining ones, the next start of a character at all.
std::size_t breakPosition(std::string_view text, std::size_t limit) {
  constexpr std::size_t joiningBytes = 64;
  std::size_t at = limit;
  while (at < text.size() && !startsCharacter(text[at])) ++at;
  const std::size_t firstStart = at;
  while (at < text.size() && at - firstStart < joiningBytes && joinsPrevious(text, at)) {
    ++at;
    while (at < text.size() && !startsCharacter(text[at])) ++at;
  }
  if (at < text.size() && at - firstStart >= joiningBytes) return firstStart;
  return at;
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

// One pass as in appendReplaced, which also follows where the current run
// without a break opportunity began.
void appendTextEscaped(std::string& out, std::string_view text) {
  std::size_t copyStart = 0;
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t runEnd = std::min(text.size(), runStart + breakRunBytes);
    while (i < runEnd && textReferences.number[static_cast<unsigned char>(text[i])] == 0) ++i;
    if (i == text.size()) break;
    const std::uint8_t number = textReferences.number[static_cast<unsigned char>(text[i])];
    if (number == breaksHere) {
      runStart = ++i;
    } else if (i == runEnd) {
      // What lies between i and the break is the rest of a character, or
      // marks that join it: bytes past ASCII, none of them replaced.
      const std::size_t cut = breakPosition(text, i);
      if (cut == text.size()) break;
      out.append(text.data() + copyStart, cut - copyStart);
      out += "<wbr>";
      copyStart = runStart = i = cut;
    } else {
      out.append(text.data() + copyStart, i - copyStart);
      out += textReferences.written[number];
      copyStart = ++i;
    }
  }
  out.append(text.data() + copyStart, text.size() - copyStart);
}

void appendHtmlEscaped(std::string& out, std::string_view text) { appendReplaced(out, text, pageReferences); }

void appendUrlEscaped(std::string& out, std::string_view url) {
  appendHtmlEscaped(out, urlCharactersEscaped(allowedScheme(url) ? url : refusedUrl));
}

void appendRedirectEscaped(std::string& out, std::string_view text) { appendReplaced(out, text, redirectReferences); }

}  // namespace player
