// A page's main text comes from the reader. Its markup must never turn into
// a link that is no reader path or whose label could not be shown, and the
// display text of a text that obeys the character rule obeys it as well;
// made in place, the split is the same.
#include "address/plain_text.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/page_checks.h"
#include "page/page_markup.h"

#include <string>

namespace player {

outcome fuzzPageMarkup(std::string_view input) {
  const textAndLinks split = readerTextAndLinks(input);
  if (split.text.size() > input.size()) return fail("display text longer than the main text");
  if (auto links = checkLinks(split.links); !links) return links;
  // Written over the main text itself, the split must come out the same.
  const textAndLinks inPlace = readerTextAndLinksInPlace(std::string(input));
  if (inPlace.text != split.text) return fail("the split in place gives another display text");
  if (inPlace.links.size() != split.links.size()) return fail("the split in place gives other links");
  for (std::size_t i = 0; i < split.links.size(); ++i) {
    if (inPlace.links[i].Label != split.links[i].Label || inPlace.links[i].Path != split.links[i].Path)
      return fail("the split in place gives other links");
  }

  // Only texts that passed the character rule reach the markup in a fetch.
  if (plainReaderText(input, lineFeeds::allowed)) {
    if (auto text = checkDisplayText(split.text); !text) return text;
  }

  const std::string label = unescapeReaderLabel(input);
  if (label.size() > input.size()) return fail("unescaped label longer than the raw one");
  if (validUtf8(input) && !validUtf8(label)) return fail("unescaping broke the UTF-8 of a label");
  return {};
}

}  // namespace player
