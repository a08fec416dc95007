/*
 * Feeds reader markup to the splitting functions and compares the display text and links with
 * expected values. One table of cases goes through the separate and the in-place function alike,
 * so both must give the same results. A second test shifts three short markups through different
 * byte offsets, and the last checks the unescaping of labels by itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/page_markup.h"
#include "tests/support/repeated_text.h"

using namespace player;

namespace {

// Member order matters: the rows are written as plain braces, and the placement test unpacks them
// by position.
struct markupCase {
  std::string input;
  std::string text;
  std::vector<readerLink> links;
};

std::vector<markupCase> markupCases() {
  // The umlaut takes two bytes in UTF-8, so 180 of them are 360 bytes. That label becomes a link
  // while the one with 181 stays text, so the limit counts characters, not bytes.
  const std::string label180 = repeat("ä", 180);
  const std::string label181 = repeat("ä", 181);
  std::string sixtyFive;
  std::vector<readerLink> sixtyFour;
  for (int i = 1; i <= 64; ++i) {
    sixtyFive += "[L" + std::to_string(i) + "](/pages/" + std::to_string(i) + ")";
    sixtyFour.push_back({"L" + std::to_string(i), "/pages/" + std::to_string(i)});
  }
  // Sixty-four links fill the list, so this one stays in the text. Its escapes are still resolved:
  // the expected text is the space followed by [*65*](/).
  sixtyFive += " [\\*65\\*](/)";
  return {
      {"", "", {}},
      {"Text [Start](/) mehr", "Text  mehr", {{"Start", "/"}}},
      {"[a](/)[b](/pages)", "", {{"a", "/"}, {"b", "/pages"}}},
      {"\\[Start](/)", "[Start](/)", {}},
      {"[Start](/nirgends)", "[Start](/nirgends)", {}},
      {"[ ](/)", "[ ](/)", {}},
      {"[](/)", "[](/)", {}},
      {"[\xe3\x80\x80](/)", "[\xe3\x80\x80](/)", {}},  // U+3000 is white space
      {"[" + label180 + "](/)", "", {{label180, "/"}}},
      {"[" + label181 + "](/)", "[" + label181 + "](/)", {}},
      {"[a\\]b](/)", "", {{"a]b", "/"}}},
      {"[\\*x\\*](/)", "", {{"*x*", "/"}}},
      {"[Seite (neu)](/)", "", {{"Seite (neu)", "/"}}},
      {"[a\nb](/)", "[a\nb](/)", {}},
      {"[a] (/)", "[a] (/)", {}},
      {"[a](/pa\nges)", "[a](/pa\nges)", {}},
      {"[a](/pa[ges)", "[a](/pa[ges)", {}},
      {"[a](/", "[a](/", {}},
      {"[a]", "[a]", {}},
      {"[a", "[a", {}},
      {"[[a](/)", "[", {{"a", "/"}}},
      {"[a[b](/)", "[a", {{"b", "/"}}},
      {"[x](/nirgends)[y](/)", "[x](/nirgends)", {{"y", "/"}}},
      {"[\\*a\\*](/nirgends)", "[*a*](/nirgends)", {}},
      {"[a\\\nb](/)", "[a\\\nb](/)", {}},
      {"[a\xe2\x80\x8b" "b](/)", "[a\xe2\x80\x8b" "b](/)", {}},  // U+200B is a format character
      {"[ Start ](/)", "", {{" Start ", "/"}}},
      {"[Suche](/search/2?q=a%20b)", "", {{"Suche", "/search/2?q=a%20b"}}},
      {"[a](/pages/)", "[a](/pages/)", {}},
      {"a\\\\b", "a\\b", {}},
      {"C:\\temp", "C:\\temp", {}},
      {"Ende\\", "Ende\\", {}},
      {"\\*fett\\*", "*fett*", {}},
      {"\\\xc3\xa4 \\ \\1", "\\\xc3\xa4 \\ \\1", {}},
      {sixtyFive, " [*65*](/)", sixtyFour},
  };
}

// Both forms: the display text in a string of its own, and written over the
// main text itself.
TEST(PageMarkup, SplitsTextAndLinks) {
  for (const auto& c : markupCases()) {
    for (const bool inPlace : {false, true}) {
      const auto [text, links] = inPlace ? readerTextAndLinksInPlace(std::string(c.input)) : readerTextAndLinks(c.input);
      EXPECT_EQ(text, c.text) << c.input << (inPlace ? " (in place)" : "");
      // Fatal, because the loop below uses positions of the returned links to index the expected
      // ones and could run past their end.
      ASSERT_EQ(links.size(), c.links.size()) << c.input;
      for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].Label, c.links[i].Label) << c.input;
        EXPECT_EQ(links[i].Path, c.links[i].Path) << c.input;
      }
    }
  }
}

// Markup is found eight bytes at a time: wherever it stands in a block, and
// after letters outside ASCII, it is taken as when it stands alone.
TEST(PageMarkup, FindsMarkupWhereverItStands) {
  // U+06C1 and U+0701 lead with 0xDB and 0xDC: "[" and "\\" with the high bit set.
  for (const std::string& before : {std::string("a"), std::string("\xc3\xa4"), std::string("\xe2\x80\x9e"),
                                    std::string("\xdb\x81"), std::string("\xdc\x81")}) {
    // With the one-byte letter the markup starts at bytes 0 to 9, with the three-byte character at
    // 0, 3, 6 up to 27. Either way each offset within a block of eight occurs.
    for (std::size_t count = 0; count < 10; ++count) {
      const std::string lead = repeat(before, count);
      const std::string tail(9, 'b');
      for (const auto& [markup, text, links] : {markupCase{"\\*", "*", {}}, markupCase{"[a](/)", "", {{"a", "/"}}},
                                                 markupCase{"[a](/nirgends)", "[a](/nirgends)", {}}}) {
        for (const bool inPlace : {false, true}) {
          const std::string input = lead + markup + tail;
          const auto split = inPlace ? readerTextAndLinksInPlace(std::string(input)) : readerTextAndLinks(input);
          EXPECT_EQ(split.text, lead + text + tail) << input;
          EXPECT_EQ(split.links.size(), links.size()) << input;
        }
      }
    }
  }
}

TEST(PageMarkup, UnescapesOnlyPunctuation) {
  EXPECT_EQ(unescapeReaderLabel("a\\]b\\[c\\\\d\\~"), "a]b[c\\d~");
  // A backslash before a letter, digit, space or newline is kept.
  EXPECT_EQ(unescapeReaderLabel("C:\\temp \\1 \\ \\\n"), "C:\\temp \\1 \\ \\\n");
  EXPECT_EQ(unescapeReaderLabel("Ende\\"), "Ende\\");
  // The first two backslashes give one and the third has nothing after it to escape, so two
  // remain.
  EXPECT_EQ(unescapeReaderLabel("\\\\\\"), "\\\\");
}

}  // namespace
