// The template language of the page: where a value may stand, how it is
// escaped there, and that a template with a value anywhere else is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ground/base64.h"
#include "html/embedded_resources.h"
#include "html/html_template.h"
#include "tests/support/rendered_page.h"

using namespace player;

namespace {

// The escaping is fixed by where a field stands; every other place refuses
// the template.
TEST(TemplateLanguage, RefusesValuesOutsideSafePlaces) {
  const htmlTemplate::resources none{"", "data:image/svg+xml;base64,AAAA"};
  // The rows go from unquoted and single-quoted attributes, script, style, handlers, parts of a
  // URL, comments and tag names to fields of the wrong kind, such as a list as text or a text in
  // range. Then come blocks that are unclosed, nested, or end in another context than they began,
  // and built-ins out of place. Among the last are spellings with capitals, spaces or a slash,
  // which must not hide an attribute or an end tag.
  const std::vector<std::string> refused = {
      "<a {{.Title}}>x</a>",
      "<a title={{.Title}}>x</a>",
      "<a title='{{.Title}}'>x</a>",
      "<script>{{.Title}}</script>",
      "<style>{{.Title}}</style>",
      "<a onclick=\"{{.Title}}\">x</a>",
      "<p style=\"{{.Title}}\">x</p>",
      "<a href=\"/x{{.Address}}\">x</a>",
      "<a href=\"{{.Address}}/x\">x</a>",
      "<!-- {{.Title}} -->",
      "<{{.Title}}>",
      "{{.Path}}",
      "{{.Active}}",
      "{{.Links}}",
      "{{.Unknown}}",
      "{{range .Title}}x{{end}}",
      "{{range .Links}}{{range .Links}}{{end}}{{end}}",
      "{{if .Active}}x",
      "x{{end}}",
      "{{if .Active}}<a href=\"{{end}}\">",
      "{{if .Active}}<b>{{else}}<i {{end}}>",
      "<p>{{style}}</p>",
      "<p>{{logo}}</p>",
      "<p title=\"x",
      "{{.Title}",
      "<a ONCLICK=\"{{.Title}}\">x</a>",
      "<a x=\"1\" onclick = \"{{.Title}}\">x</a>",
      "<a href=\"x\"/onclick=\"{{.Title}}\">x</a>",
      "<A HREF=\"/x{{.Address}}\">x</a>",
      "<title></title ><script>{{.Title}}</script>",
      "<a class=\"{{if .Active}}on{{end}}\">x</a>",
      "<title>{{if .Active}}x{{end}}</title>",
  };
  for (const auto& text : refused) {
    const auto parsed = htmlTemplate::parse("t", text, none);
    EXPECT_FALSE(parsed.has_value()) << text;
  }
  // The template text itself is allowed here; the fault is in the style sheet, whose own end tag
  // would close the element early and open a script.
  EXPECT_FALSE(htmlTemplate::parse("t", "<style>{{style}}</style><p>{{.Title}}</p>",
                                   {"p{}</style><script>", "data:image/svg+xml;base64,AAAA"})
                   .has_value());
}

// What decides a value's escaping is the attribute as a browser reads it:
// names in any case, spaces around "=", a name right after a value.
TEST(TemplateLanguage, KnowsUrlAttributesInEverySpelling) {
  struct spellingCase {
    std::string tag;  // with {{.Path}} as its only value
    std::string rendered;
  };
  // In a URL attribute javascript:x becomes #refused. The name data-href only ends like one, so
  // there the value is plain attribute text and comes out unchanged.
  const std::vector<spellingCase> cases = {
      {"<A HREF = \"{{.Path}}\">", "<A HREF = \"#refused\">"},
      {"<a title=\"x\"href=\"{{.Path}}\">", "<a title=\"x\"href=\"#refused\">"},
      {"<img src=\"{{.Path}}\">", "<img src=\"#refused\">"},
      {"<a data-href=\"{{.Path}}\">", "<a data-href=\"javascript:x\">"},
  };
  screenData data;
  // One link makes the range body appear once, so the output is exactly the tag under test.
  data.page.Links = {{"L", "javascript:x"}};
  for (const auto& each : cases) {
    // A path belongs to a link and is refused at the top level, hence the range around the tag.
    const auto parsed = htmlTemplate::parse("t", "{{range .Links}}" + each.tag + "{{end}}", {});
    ASSERT_TRUE(parsed.has_value()) << each.tag << ": " << parsed.error().message;
    EXPECT_EQ(renderedPage(*parsed, data), each.rendered) << each.tag;
  }
}

// The compiled-in page with one field moved to a place that has no escaping
// is refused, as at start, and the message names the line.
TEST(TemplateLanguage, RefusesThePageWithAFieldOutOfPlace) {
  struct movedField {
    std::string from;
    std::string to;
  };
  // Each first text must occur in the embedded page, and its first occurrence is replaced. The
  // replacements hold no line feed, so the fault stays on the line where the text stood.
  const std::vector<movedField> cases = {
      {"value=\"{{.Query}}\"", "value={{.Query}}"},
      {"href=\"{{.Path}}\"", "href=\"/x{{.Path}}\""},
      {"<h1>{{.Title}}</h1>", "<h1 {{.Title}}></h1>"},
      {"<style>{{style}}</style>", "<style>{{style}}{{.Title}}</style>"},
      {"{{if .Active}}", "<p class=\"{{if .Active}}\">"},
  };
  const std::string logo = "data:image/svg+xml;base64," + encodeBase64(embeddedLogoSvg());
  const htmlTemplate::resources compiledIn{embeddedStyleSheet(), logo};
  // The unchanged page has to parse, or the refusals below would prove nothing about the moved
  // field.
  ASSERT_TRUE(htmlTemplate::parse("player", embeddedPageHtml(), compiledIn).has_value());
  for (const auto& each : cases) {
    std::string page(embeddedPageHtml());
    const auto at = page.find(each.from);
    ASSERT_NE(at, std::string::npos) << each.from;
    page.replace(at, each.from.size(), each.to);
    const auto line = 1 + std::count(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const auto parsed = htmlTemplate::parse("player", page, compiledIn);
    ASSERT_FALSE(parsed.has_value()) << each.to;
    EXPECT_TRUE(parsed.error().message.starts_with("template player:" + std::to_string(line) + ": "))
        << parsed.error().message;
  }
}

// One template with values in several allowed places is rendered twice, first with links and
// inactive, then without links and active.
TEST(TemplateLanguage, EscapesByPlace) {
  const htmlTemplate::resources compiledIn{"b{color:red}", "data:image/svg+xml;base64,AA+A"};
  const auto parsed = htmlTemplate::parse(
      "t",
      "<title>{{.Title}}</title><style>{{style}}</style><img src=\"{{logo}}\">"
      "<p class=\"x\" data-q=\"{{.Query}}\">{{.Text}}</p>"
      "{{range .Links}}<a href=\"{{.Path}}\">{{.Label}}</a>{{else}}none{{end}}"
      "{{if .Active}}on{{else}}off{{end}}",
      compiledIn);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  screenData data;
  data.page.Title = "<&>";
  data.Query = "\"'";
  data.page.Text = "+";
  data.page.Links = {{"a<", "javascript:x"}, {"b", "/p q"}};
  // The plus sign is escaped in the text but stays as it is in the logo's data URL. Of the two
  // links, the first loses its address to #refused and keeps its escaped label, while the space in
  // "/p q" becomes %20. Active has not been set, so the page ends with "off".
  EXPECT_EQ(renderedPage(*parsed, data),
            "<title>&lt;&amp;&gt;</title><style>b{color:red}</style><img src=\"data:image/svg+xml;base64,AA+A\">"
            "<p class=\"x\" data-q=\"&#34;&#39;\">&#43;</p>"
            "<a href=\"#refused\">a&lt;</a><a href=\"/p%20q\">b</a>off");
  // An empty list takes the else branch of range, so "none" stands directly before the "on" of the
  // condition.
  data.page.Links.clear();
  data.Active = true;
  EXPECT_TRUE(renderedPage(*parsed, data).ends_with("noneon"));
}

}  // namespace
