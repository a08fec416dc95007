#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/html_escaping.h"

using namespace player;

namespace {

using namespace std::string_literals;

std::string repeatedReference(std::string_view reference, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += reference;
  return text;
}

std::string escaped(void (*append)(std::string&, std::string_view), std::string_view text) {
  std::string out = "[";
  append(out, text);
  return out + "]";  // appends, never replaces what stands before
}

// The page escapes six characters and NUL; the redirect body, as the HTTP
// platform writes it, only five.
TEST(HtmlEscaping, EachPlaceReplacesItsOwnCharacters) {
  struct escapingCase {
    std::string text;
    std::string page;      // appendHtmlEscaped
    std::string redirect;  // appendRedirectEscaped
  };
  const std::vector<escapingCase> cases = {
      {"", "[]", "[]"},
      {"&<>\"'+", "[&amp;&lt;&gt;&#34;&#39;&#43;]", "[&amp;&lt;&gt;&#34;&#39;+]"},
      {"a\0b"s, "[a\uFFFDb]", "[a\0b]"s},
      {"ä ~/%?=#", "[ä ~/%?=#]", "[ä ~/%?=#]"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(escaped(appendHtmlEscaped, each.text), each.page) << each.text;
    EXPECT_EQ(escaped(appendRedirectEscaped, each.text), each.redirect) << each.text;
  }
}

std::string withoutBreaks(std::string text) {
  for (auto at = text.find("<wbr>"); at != std::string::npos; at = text.find("<wbr>", at)) text.erase(at, 5);
  return text;
}

// Element text is the page escaping with a <wbr> in every long run without a
// space or line feed: removed, they leave the page escaping exactly, so the
// text a browser reads is unchanged.
TEST(HtmlEscaping, TextBreaksLongRunsAndOnlyThem) {
  const std::string a256(256, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "[]"},
      {a256, "[" + a256 + "]"},
      {a256 + "b", "[" + a256 + "<wbr>b]"},
      {std::string(600, 'a'), "[" + a256 + "<wbr>" + a256 + "<wbr>" + std::string(88, 'a') + "]"},
      {std::string(300, '<'), "[" + repeatedReference("&lt;", 256) + "<wbr>" + repeatedReference("&lt;", 44) + "]"},
      {std::string(255, 'a') + " " + std::string(300, 'a'),
       "[" + std::string(255, 'a') + " " + a256 + "<wbr>" + std::string(44, 'a') + "]"},
      {std::string(200, 'a') + "\n" + std::string(200, 'a'),
       "[" + std::string(200, 'a') + "\n" + std::string(200, 'a') + "]"},
      {std::string(255, 'a') + "ä" + "b", "[" + std::string(255, 'a') + "ä<wbr>b]"},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(escaped(appendTextEscaped, text), written) << text.size();
}

// Whatever the run holds, a break falls between two characters, never
// inside one nor inside a reference, and not before a combining mark while
// another place is near; no run without a break is much longer than
// breakRunBytes.
TEST(HtmlEscaping, TextBreaksFallBetweenCharacters) {
  const auto times = [](std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
  };
  struct breakCase {
    std::string text;
    bool everyBreakBeforeABase;  // a character that joins none before it is always near
  };
  const std::vector<breakCase> cases = {
      {times("ä", 400), true},
      {"a" + times("ä", 400), true},
      {times("\xF0\x9F\x98\x80", 300), true},         // four bytes each
      {times("e\xCC\x81", 300), true},                  // a combining accent after each letter
      {"abcd" + times("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 100), true},  // a skin tone after each hand
      {"a" + times("\xCC\x81", 600), false},            // nothing but marks
      {times("&\"'+<>", 200), true},
      {times(std::string("x\0", 2), 300), true},
  };
  for (const auto& [text, everyBreakBeforeABase] : cases) {
    std::string out;
    appendTextEscaped(out, text);
    std::string page;
    appendHtmlEscaped(page, text);
    EXPECT_EQ(withoutBreaks(out), page);
    std::size_t breaks = 0;
    std::size_t runStart = 0;
    for (auto at = out.find("<wbr>"); at != std::string::npos; at = out.find("<wbr>", at + 1), ++breaks) {
      const std::string after = out.substr(at + 5);
      EXPECT_NE(static_cast<unsigned char>(after[0]) & 0xC0, 0x80) << "inside a character at " << at;
      const auto reference = out.rfind('&', at);
      EXPECT_TRUE(reference == std::string::npos || out.find(';', reference) < at) << "inside a reference at " << at;
      if (everyBreakBeforeABase) {
        EXPECT_FALSE(after.starts_with("\xCC\x81") || after.starts_with("\xF0\x9F\x8F\xBD"))
            << "before a mark at " << at;
      }
      // A reference is at most five bytes for one.
      EXPECT_LE(withoutBreaks(out.substr(runStart, at - runStart)).size(), 5 * (breakRunBytes + 64));
      runStart = at + 5;
    }
    EXPECT_GE(breaks, 1u) << text.substr(0, 8);
  }
}

// A link target: the scheme filter, then the URL's own escaping, then the
// attribute escaping (the page's link cases are in page_template_test).
TEST(HtmlEscaping, LinkTargetsPassThreeSteps) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a?b=1&c=2 ä", "[/a?b=1&amp;c=2%20%C3%A4]"},
      {"HTTPS://x/'y'", "[HTTPS://x/&#39;y&#39;]"},
      {"mailto:a+b@c", "[mailto:a&#43;b@c]"},
      {"javascript:x", "[" + std::string(refusedUrl) + "]"},
      {"a b:c", "[" + std::string(refusedUrl) + "]"},
      {"./a:b", "[./a:b]"},
  };
  for (const auto& [url, written] : cases) EXPECT_EQ(escaped(appendUrlEscaped, url), written) << url;
}

}  // namespace
