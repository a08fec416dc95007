#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/html_escaping.h"

using namespace player;

namespace {

using namespace std::string_literals;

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
