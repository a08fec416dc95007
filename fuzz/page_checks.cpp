/*
 * Tests finished page values against the limits and the character rule, and stops at the first one
 * broken. checkPage covers the title itself and passes text and links on to the other two checks,
 * which also work alone on values that belong to no page. Line feeds are allowed only in the text.
 */
#include "fuzz/page_checks.h"

#include "address/plain_text.h"
#include "address/reader_path.h"
#include "answer/reader_document.h"
#include "page/page_markup.h"

namespace player {

outcome checkDisplayText(std::string_view text) {
  if (!plainReaderText(text, lineFeeds::allowed)) return fail("display text breaks the character rule");
  return {};
}

outcome checkLinks(const std::vector<readerLink>& links) {
  // An empty list passes. The messages here and below spell the limits out as numbers, so they
  // must change together with the constants.
  if (links.size() > maxLinks) return fail("more than 64 links");
  for (const readerLink& link : links) {
    if (!validPath(link.Path)) return fail("link path is no reader path: " + link.Path);
    if (!plainReaderText(link.Label, lineFeeds::refused)) return fail("link label breaks the character rule");
    if (trimWhiteSpace(link.Label).empty()) return fail("blank link label");
    if (codePointCount(link.Label) > maxLabelCharacters) return fail("link label over 180 characters");
  }
  return {};
}

outcome checkPage(const readerPage& page) {
  if (!plainReaderText(page.Title, lineFeeds::refused)) return fail("title breaks the character rule");
  if (trimWhiteSpace(page.Title).empty()) return fail("blank title");
  if (codePointCount(page.Title) > maxTitleCharacters) return fail("title over 300 characters");
  if (auto text = checkDisplayText(page.Text); !text) return text;
  return checkLinks(page.Links);
}

}  // namespace player
