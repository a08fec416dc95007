/*
 * Judges escaped output by reading it back with its own small table of character references.
 * referenceAt is the base: the skeleton skips what it recognises, and checkEscapedValue refuses
 * any "&" it does not. The text check first takes the breaks out and then hands the rest to
 * checkEscapedValue, while the link check runs that first and looks for a scheme in the decoded
 * value afterwards. A reference the escaping newly writes must be added to the table, or correct
 * pages fail.
 */
#include "fuzz/html_checks.h"

#include <array>
#include <string>

#include "html/html_escaping.h"

namespace player {

namespace {

// The references that appendHtmlEscaped writes, and what they stand for.
struct reference {
  std::string_view written;
  char character;
};

constexpr std::array<reference, 6> escapingReferences{{
    {"&#34;", '"'},
    {"&amp;", '&'},
    {"&#39;", '\''},
    {"&#43;", '+'},
    {"&lt;", '<'},
    {"&gt;", '>'},
}};

const reference* referenceAt(std::string_view text, std::size_t pos) {
  if (text[pos] != '&') return nullptr;
  for (const reference& r : escapingReferences) {
    if (text.substr(pos).starts_with(r.written)) return &r;
  }
  return nullptr;
}

bool isMarkupCharacter(char c) { return c == '<' || c == '>' || c == '"' || c == '\'' || c == '&'; }

// Decodes in a single pass, so what a reference yields is not read again: "&amp;lt;" becomes
// "&lt;" and not "<".
std::string readReferences(std::string_view escaped) {
  std::string read;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (const reference* r = referenceAt(escaped, i)) {
      read += r->character;
      // One less than the length, since the loop's ++i adds the last byte; for "&amp;" i moves on
      // by 4 and then 1.
      i += r->written.size() - 1;
    } else {
      read += escaped[i];
    }
  }
  return read;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme as a browser's URL parser finds it; empty for a relative URL.
std::string urlScheme(std::string_view url) {
  // A scheme starts with a letter and ends at the first colon. "JavaScript:x" gives "javascript",
  // while "a/b:c" gives nothing because the slash comes before the colon.
  if (url.empty() || !isAsciiLetter(url.front())) return {};
  std::string scheme;
  for (const char c : url) {
    if (c == ':') return scheme;
    const bool schemeCharacter = isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!schemeCharacter) return {};
    scheme += lowerAscii(c);
  }
  return {};
}

}  // namespace

constexpr std::string_view breakOpportunity = "<wbr>";

std::string markupSkeleton(std::string_view html) {
  std::string skeleton;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (const reference* r = referenceAt(html, i)) {
      i += r->written.size() - 1;
      continue;
    }
    if (html.substr(i).starts_with(breakOpportunity)) {
      i += breakOpportunity.size() - 1;
      continue;
    }
    if (isMarkupCharacter(html[i])) skeleton += html[i];
  }
  return skeleton;
}

outcome checkEscapedValue(std::string_view escaped) {
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\0') return fail("a NUL byte stands in the page");
    if (c == '&') {
      if (referenceAt(escaped, i) == nullptr) return fail("a bare & stands in an escaped value");
      continue;
    }
    if (isMarkupCharacter(c)) return fail(std::string("an unescaped ") + c + " stands in a value");
  }
  return {};
}

outcome checkEscapedText(std::string_view escaped) {
  // Escaped, a byte of the text takes at most five; a break may wait for
  // the end of a few combining marks.
  constexpr std::size_t longestRun = 5 * (breakRunBytes + 64 + 4);
  std::string unbroken;
  std::size_t run = 0;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped.substr(i).starts_with(breakOpportunity)) {
      const std::size_t next = i + breakOpportunity.size();
      // A byte of the form 10xxxxxx continues a UTF-8 character, so a break in front of it would
      // split that character.
      if (next < escaped.size() && (static_cast<unsigned char>(escaped[next]) & 0xC0) == 0x80) {
        return fail("a break opportunity inside a character");
      }
      // Only the last "&" can still be open. In "&am<wbr>p;" the text so far is "&am", with no ";"
      // after the "&", so the break is refused.
      const auto open = unbroken.rfind('&');
      if (open != std::string::npos && unbroken.find(';', open) == std::string::npos) {
        return fail("a break opportunity inside a character reference");
      }
      run = 0;
      i = next - 1;
      continue;
    }
    const char c = escaped[i];
    unbroken += c;
    run = (c == ' ' || c == '\n' || c == '\t') ? 0 : run + 1;
    if (run > longestRun) return fail("a run without a break opportunity of " + std::to_string(run) + " bytes");
  }
  // Checked without the breaks, whose own angle brackets would otherwise count as unescaped
  // markup.
  return checkEscapedValue(unbroken);
}

outcome checkEscapedLinkTarget(std::string_view escaped) {
  if (auto value = checkEscapedValue(escaped); !value) return value;
  for (const char c : escaped) {
    const auto b = static_cast<unsigned char>(c);
    // This has to come before the scheme is read: browsers drop tabs and line feeds inside a URL,
    // whereas urlScheme would take one as the end of a relative address.
    if (b <= 0x20 || b >= 0x7F) return fail("a link target holds a byte that a URL may not");
  }
  const std::string scheme = urlScheme(readReferences(escaped));
  if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "mailto") {
    return fail("a link target keeps the scheme " + scheme);
  }
  return {};
}

}  // namespace player
