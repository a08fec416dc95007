// Every value on the page comes from the reader or the request. The page
// rendered from a fuzzed record must equal the page rendered with a marker
// in place of each value and the marker then replaced by the value's own
// escaping for the place where the marker stands (element text with its
// break opportunities, the title or an attribute without them, a link
// target): so each value lands where the template put it, escaped for that
// place, and nowhere adds markup, an attribute or an active link target.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/html_checks.h"
#include "html/html_context.h"
#include "html/html_escaping.h"
#include "html/page_template.h"

namespace player {

namespace {

constexpr std::size_t fuzzedLinksAtMost = 80;  // a few more than a decoded page may have

constexpr std::string_view markerStart = "~~fuzzvalue";
constexpr std::string_view markerEnd = "~~";

// A value's escapings: for element text, for the title and attributes, and
// as a link target.
struct valueMark {
  std::string text;
  std::string html;
  std::string url;
  bool linkTarget;

  const std::string& escapedFor(htmlPlace place) const {
    if (linkTarget || place == htmlPlace::urlValue) return url;
    return place == htmlPlace::elementText ? text : html;
  }
};

class markedRecord {
 public:
  // The value itself stays empty so that the template's conditions hold
  // alike for both records.
  std::string mark(std::string_view value, bool linkTarget) {
    if (value.empty()) return {};
    valueMark mark{{}, {}, {}, linkTarget};
    appendTextEscaped(mark.text, value);
    appendHtmlEscaped(mark.html, value);
    appendUrlEscaped(mark.url, value);
    // Letters, digits and "~" only: the escaping leaves them as they are,
    // and they never make a run long enough for a break.
    std::string marker = std::string(markerStart) + std::to_string(marks_.size()) + std::string(markerEnd);
    marks_.push_back(std::move(mark));
    return marker;
  }

  const std::vector<valueMark>& marks() const { return marks_; }

 private:
  std::vector<valueMark> marks_;
};

// One pass, so that a value which itself reads like a marker stays as it is.
// The page's own markup up to a marker tells the place it stands in.
std::string replaceMarkers(std::string_view page, const std::vector<valueMark>& marks) {
  std::string replaced;
  htmlContext context;
  std::size_t start = 0;
  for (auto found = page.find(markerStart); found != std::string_view::npos; found = page.find(markerStart, start)) {
    context.feed(page.substr(start, found - start));
    std::size_t digits = found + markerStart.size();
    std::size_t index = 0;
    while (digits < page.size() && page[digits] >= '0' && page[digits] <= '9') {
      index = index * 10 + static_cast<std::size_t>(page[digits] - '0');
      ++digits;
    }
    replaced.append(page, start, found - start);
    if (index < marks.size() && page.substr(digits).starts_with(markerEnd)) {
      replaced += marks[index].escapedFor(context.place());
      start = digits + markerEnd.size();
      context.feed(page.substr(found, start - found));
    } else {
      context.feed(markerStart);
      replaced += markerStart;
      start = found + markerStart.size();
    }
  }
  replaced.append(page, start);
  return replaced;
}

result<std::string> rendered(const screenData& data) {
  std::string page;
  const outcome written = pageTemplate().render(data, [&](std::string_view bytes) {
    page += bytes;
    return true;
  });
  TRY(written);
  return page;
}

screenData fuzzedRecord(std::string_view input) {
  fuzzFields fields(input);
  screenData data;
  data.page.Title = fields.text();
  data.page.Text = fields.text();
  data.Address = fields.text();
  data.Warning = fields.text();
  data.Pin = fields.text();
  data.Query = fields.text();
  data.Version = fields.text();
  data.Active = fields.flag();
  const std::size_t links = fields.choice(fuzzedLinksAtMost + 1);
  for (std::size_t i = 0; i < links; ++i) {
    readerLink link;
    link.Label = fields.text();
    link.Path = fields.text();
    data.page.Links.push_back(std::move(link));
  }
  return data;
}

}  // namespace

outcome fuzzPageTemplate(std::string_view input) {
  if (auto prepared = preparePageTemplate(); !prepared) return prepared;
  const screenData data = fuzzedRecord(input);

  markedRecord marked;
  screenData markers;
  markers.page.Title = marked.mark(data.page.Title, false);
  markers.page.Text = marked.mark(data.page.Text, false);
  markers.Address = marked.mark(data.Address, false);
  markers.Warning = marked.mark(data.Warning, false);
  markers.Pin = marked.mark(data.Pin, false);
  markers.Query = marked.mark(data.Query, false);
  markers.Version = marked.mark(data.Version, false);
  markers.Active = data.Active;
  for (const readerLink& link : data.page.Links) {
    markers.page.Links.push_back({marked.mark(link.Label, false), marked.mark(link.Path, true)});
  }

  for (const valueMark& mark : marked.marks()) {
    auto safe = mark.linkTarget ? checkEscapedLinkTarget(mark.url) : checkEscapedValue(mark.html);
    if (!safe) return safe;
    if (mark.linkTarget) continue;
    if (auto safe = checkEscapedText(mark.text); !safe) return safe;
  }

  const auto page = rendered(data);
  if (!page) return fail("rendering failed: " + page.error().message);
  const auto markedPage = rendered(markers);
  if (!markedPage) return fail("rendering failed: " + markedPage.error().message);
  if (*page != replaceMarkers(*markedPage, marked.marks())) return fail("a value did not land escaped where the template put it");
  if (page->find('\0') != std::string::npos) return fail("a NUL byte stands in the page");
  return {};
}

}  // namespace player
