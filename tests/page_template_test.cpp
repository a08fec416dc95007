/*
 * Renders the player's page from sample data and checks the result twice over: as a parsed tree
 * queried with XPath, and as raw bytes where the exact spelling matters. Most tests start from one
 * fully filled sample, change the fields they are about, render it and hand rows of expected nodes
 * to a shared checker. The rest cover the output size, a sink that refuses more bytes, and
 * rendering from several threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ground/base64.h"
#include "html/embedded_resources.h"
#include "html/page_template.h"
#include "tests/support/html_document.h"
#include "tests/support/rendered_page.h"

using namespace player;

namespace {

// Fills the fields that switch optional parts on, so status, warning, text and link list all
// appear. A test that wants a part gone clears its field in its own copy.
screenData samplePage() {
  screenData data;
  data.page.Title = "Gästebuch";
  data.page.Text = "Erste Zeile\nZweite Zeile";
  data.page.Links = {{"Seite eins", "/pages/1"}, {"Suche", "/search?q=Hallo%20Welt"}, {"Buch", "/guestbook"}};
  data.Address = "ssh://127.0.0.1:4242/guestbook";
  data.Warning = "Eine Warnung.";
  data.Pin = "SHA256:abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
  data.Query = "Hallo Welt";
  data.Version = "Parvolen v27.2.372";
  data.Active = true;
  return data;
}

// Prepares the template on each call, so a test using this helper does not depend on another
// having run first. The check is a non-fatal one because a fatal GoogleTest assertion can only
// stand in a function returning void.
std::string render(const screenData& data) {
  const auto prepared = preparePageTemplate();
  EXPECT_TRUE(prepared.has_value()) << (prepared ? "" : prepared.error().message);
  return renderedPage(pageTemplate(), data);
}

// One check of a rendered page: what an XPath expression selects, in
// document order: the text of each node (an attribute's value), or with
// reads::names the name of each element and its class ("p.status"), as a
// browser would build the tree.
struct xpathRow {
  enum class reads { texts, names };
  std::string xpath;
  std::vector<std::string> expected;
  // The default lets most rows consist of just an expression and its texts; rows about structure
  // add a third value.
  reads read = reads::texts;
};
constexpr auto names = xpathRow::reads::names;

// An empty expected list is a check in itself: the expression must select nothing. Rows are
// independent, so one mismatch does not keep the later ones from being compared.
void expectRows(const htmlDocument& page, const std::vector<xpathRow>& rows) {
  for (const xpathRow& row : rows) {
    std::vector<std::string> found;
    for (const auto& node : page.select(row.xpath)) {
      // Null when the node has no class, and then the bare name is recorded. That also lets a row
      // list attribute names, as the test on quotes in the query does.
      const std::string* cls = node.attribute("class");
      found.push_back(row.read == names ? node.name + (cls ? "." + *cls : "") : node.text);
    }
    // Comparing whole vectors makes order, number and duplicates count, so an extra element fails
    // a row just as a missing one does.
    EXPECT_EQ(found, row.expected) << row.xpath;
  }
}

TEST(PageTemplate, PreparesUnderItsName) {
  const auto prepared = preparePageTemplate();
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  EXPECT_EQ(pageTemplate().name(), "player");
}

TEST(PageTemplate, RendersEveryPartInDocumentOrder) {
  const screenData data = samplePage();
  const std::string html = render(data);
  // Checked on the raw text, since the rows below query elements and attributes and would not
  // notice a missing doctype.
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  const htmlDocument page(html);
  ASSERT_TRUE(page.parsed());

  // Rows ending in names pin the complete list of children and their order; the rows after them
  // pin contents. An added, removed or moved element in the header, main part, grid, article or
  // disclosure therefore needs its names row changed too.
  expectRows(page, {
      // Head.
      {"/html/@lang", {"de-DE"}},
      {"/html/head/meta[@charset='UTF-8']/@charset", {"UTF-8"}},
      {"/html/head/meta[@name='viewport']/@content", {"width=device-width, initial-scale=1"}},
      {"/html/head/title", {"Gästebuch · K-ARO_TIVRA"}},
      {"/html/head/style", {std::string(embeddedStyleSheet())}},

      // Header: brand link with logo and brand block, product title, stop form.
      {"/html/body/header/*", {"a.brand", "strong.product", "form.stop"}, names},
      {"/html/body/header/a/@href", {"/"}},
      {"/html/body/header/a/@aria-label", {"K-ARO_TIVRA Startseite"}},
      {"/html/body/header/a/img/@alt", {""}},
      {"/html/body/header/a/span/b", {"OSKAVEL"}},
      {"/html/body/header/a/span/small", {"Parvolen v27.2.372"}},
      {"/html/body/header/strong", {"K-ARO_TIVRA"}},
      {"/html/body/header/form/@method", {"post"}},
      {"/html/body/header/form/@action", {"/beenden"}},
      {"/html/body/header/form//input", {}},
      {"/html/body/header/form/button[@type='submit']", {"Beenden"}},

      // Main part: label, search form, navigation.
      {"/html/body/main/*", {"label", "form.find", "nav", "div.grid", "details", "p.hint"}, names},
      {"//main/label[@for='q']", {"Im tivra suchen oder SSH-Adresse öffnen"}},
      {"//main/form/@method", {"get"}},
      {"//main/form/@action", {"/finden"}},
      {"//main/form/@autocomplete", {"off"}},
      {"//main/form/input/@id", {"q"}},
      {"//main/form/input/@name", {"q"}},
      {"//main/form/input/@required", {""}},
      {"//main/form/input/@maxlength", {"250"}},
      {"//main/form/input/@value", {"Hallo Welt"}},
      {"//main/form/input/@placeholder", {"Suchwort oder ssh://…"}},
      {"//main/form/button[@class='go']", {"Öffnen"}},
      {"//main/nav/@aria-label", {"Öffentliche Inhalte"}},
      {"//main/nav/a", {"Übersicht", "Seiten", "Gästebücher", "quendelbart suchen"}},
      {"//main/nav/a/@href", {"/", "/pages", "/guestbook", "/search?q=quendelbart"}},

      // The grid: article then aside.
      {"//div[@class='grid']/*", {"article", "aside"}, names},
      {"//article/*", {"p.status", "h1", "address", "p.warning", "div.text"}, names},
      {"//article/p[@class='status']", {"● SSH verbunden · Serverkennung geprüft"}},
      {"//article/h1", {"Gästebuch"}},
      {"//article/address", {"ssh://127.0.0.1:4242/guestbook"}},
      {"//article/p[@class='warning']/@role", {"alert"}},
      {"//article/p[@class='warning']", {"Eine Warnung."}},
      {"//article/div[@class='text']", {"Erste Zeile\nZweite Zeile"}},

      // Disclosure, closed, then the hint.
      {"//details[@open]", {}},
      {"//details/*", {"summary", "p", "code", "p"}, names},
      {"//details/summary", {"Verbindung und Serverkennung"}},
      {"//details/p[1]",
       {"Der Player liest öffentliche Inhalte von OSKAVEL DEV über SSH. Die IP-Adresse ist fest hinterlegt. "
        "Die lokale Anzeige braucht keinen DNS-Server. Du brauchst eine Netzwerkverbindung zum Server."}},
      {"//details/code", {data.Pin}},
      {"//details/p[2]",
       {"Weicht die Kennung ab, bricht der Player die Verbindung ab. Besorge dir dann eine bestätigte "
        "aktuelle Version."}},
      {"//main/p[@class='hint']",
       {"Nur lesen · Du bist in diesem Player nicht angemeldet. Er beendet sich nach 30 Minuten ohne Abruf."}},

      // Nothing is loaded from elsewhere and nothing runs.
      {"//script | //link | //iframe | //*[@style] | //*[starts-with(name(@*), 'on')]", {}},
  });

  // The logo is the compiled-in drawing as a data URI.
  const auto logo = page.select("/html/body/header/a/img/@src");
  // Fatal, as is the prefix check below: the first guards the access to element 0, the second
  // makes sure that what is cut off before decoding really is the prefix.
  ASSERT_EQ(logo.size(), 1u);
  const std::string prefix = "data:image/svg+xml;base64,";
  const std::string& source = logo[0].text;
  ASSERT_TRUE(source.starts_with(prefix));
  EXPECT_EQ(decodeBase64(std::string_view(source).substr(prefix.size()), base64Form::strict),
            std::string(embeddedLogoSvg()));
}

TEST(PageTemplate, AsideListsTheLinksOrTheWayBack) {
  screenData data = samplePage();
  expectRows(htmlDocument(render(data)), {
      {"//aside/h2", {"Weiter im tivra"}},
      {"//aside/a[@class='item']", {"Seite eins", "Suche", "Buch"}},
      {"//aside/a[@class='item']/@href", {"/pages/1", "/search?q=Hallo%20Welt", "/guestbook"}},
      {"//aside//*[contains(text(), 'Zur Übersicht')]", {}},
  });
  // Without links the aside changes its heading and offers a single entry leading to the start
  // page. The first half has shown that this entry is absent while there are links.
  data.page.Links.clear();
  expectRows(htmlDocument(render(data)), {
      {"//aside/h2", {"Navigation"}},
      {"//aside/a", {"Zur Übersicht"}},
      {"//aside/a/@href", {"/"}},
      {"//aside/a/@class", {"item"}},
  });
}

TEST(PageTemplate, ElementsUnderFalseConditionsAreAbsentNotEmpty) {
  screenData data = samplePage();
  data.Active = false;
  data.Warning.clear();
  data.page.Text.clear();
  const std::string html = render(data);
  expectRows(htmlDocument(html), {{"//article/*", {"h1", "address"}, names}});
  // The rows above look only inside the article. This search covers the whole page, so an empty
  // element left over elsewhere would be found as well.
  for (const char* absent : {"class=\"status\"", "class=\"warning\"", "class=\"text\"", "role=\"alert\""}) {
    EXPECT_EQ(html.find(absent), std::string::npos) << absent;
  }
}

// The title is written in two places, the document title and the heading, and both must read back
// as the same characters without creating a b element.
TEST(PageTemplate, MarkupInTitleStaysText) {
  screenData data = samplePage();
  data.page.Title = "<b>Fisch & \"Chips\"</b> 'n' +1";
  const std::string html = render(data);
  expectRows(htmlDocument(html), {
      {"//head/title", {data.page.Title + " · K-ARO_TIVRA"}},
      {"//article/h1", {data.page.Title}},
      {"//h1/b", {}},
  });
  // The replacements are exactly these character references.
  const std::string escaped = "&lt;b&gt;Fisch &amp; &#34;Chips&#34;&lt;/b&gt; &#39;n&#39; &#43;1";
  EXPECT_NE(html.find("<title>" + escaped + " · K-ARO_TIVRA</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>" + escaped + "</h1>"), std::string::npos);
}

TEST(PageTemplate, QuotesInQueryCannotEndTheAttribute) {
  screenData data = samplePage();
  // The leading quote would close the value attribute if written as it is, and the rest would turn
  // into attributes of the input. The last row lists the attribute names in full, so an unexpected
  // one such as x would show up too.
  data.Query = "\" autofocus onfocus=\"alert(1)\" x='";
  expectRows(htmlDocument(render(data)), {
      {"//form[@class='find']/input/@value", {data.Query}},
      {"//form[@class='find']/input/@onfocus", {}},
      {"//form[@class='find']/input/@autofocus", {}},
      {"//form[@class='find']/input/@*", {"id", "name", "required", "maxlength", "value", "placeholder"}, names},
  });
}

TEST(PageTemplate, EveryTextFieldIsEscaped) {
  screenData data;
  const std::string markup = "<i>x</i>&";
  data.page.Title = data.page.Text = data.Address = data.Warning = data.Pin = data.Query = data.Version = markup;
  data.page.Links = {{markup, "/pages"}};
  data.Active = true;
  // This row covers the whole page: no field, wherever it is written, may produce an i element.
  // The rows added below then require each place to hold the markup once, as plain text.
  std::vector<xpathRow> rows = {{"//i", {}}};
  for (const char* place : {"//h1", "//address", "//p[@class='warning']", "//div[@class='text']", "//code",
                            "//header//small", "//aside/a"}) {
    rows.push_back({place, {markup}});
  }
  expectRows(htmlDocument(render(data)), rows);
}

// A long run without a space gets break opportunities where it stands
// between elements, the text as the browser reads it unchanged; the
// document title, the search box and the link target hold no elements and
// get none.
TEST(PageTemplate, LongRunsBreakInElementTextOnly) {
  const std::string run(700, 'x');
  screenData data = samplePage();
  data.page.Title = data.page.Text = data.Address = data.Warning = data.Query = run;
  data.page.Links = {{run, "/pages/" + run}};
  const htmlDocument page(render(data));
  for (const char* place :
       {"//article/h1", "//address", "//p[@class='warning']", "//div[@class='text']", "//aside/a"}) {
    EXPECT_EQ(page.text(place), run) << place;
    // Two break elements split the 700 letters into three pieces. The descendant step is needed
    // because the second one ends up inside the first in the parsed tree.
    EXPECT_EQ(page.count(std::string(place) + "//wbr"), 2u) << place;  // libxml2 nests what follows an unknown tag
  }
  expectRows(page, {
      {"//head/title", {run + " · K-ARO_TIVRA"}},
      {"//form[@class='find']/input/@value", {run}},
      {"//aside/a/@href", {"/pages/" + run}},
  });
}

// What a page request asks room for before its fetch is at least what the
// largest page within the reader's limits takes, whether its bytes are text
// or links: each of them a character written as the longest reference.
TEST(PageTemplate, TheLargestPageFitsTheRoomAPageAsksFor) {
  constexpr std::size_t mainBytes = 524'288;
  constexpr std::size_t links = 64;
  // An ampersand is written as &amp;, five bytes for one, so the main text alone grows from
  // 524,288 to 2,621,440 bytes.
  const std::string target(2048, '&');
  screenData data = samplePage();
  data.page.Title = std::string(300, '&');
  data.Address = "ssh://127.0.0.1:4242" + target;
  data.Query = target;
  data.page.Text = std::string(mainBytes, '&');
  EXPECT_LE(render(data).size(), largestPageAnswer);

  // The same bytes spread over 64 links of 180 characters and their paths.
  const std::size_t linkBytes = mainBytes / links;
  // Each link gets 524,288 / 64 = 8,192 bytes of markup. The label takes 180, the path 1 + 8,007,
  // and the remaining 4 are the brackets and parentheses around them.
  data.page.Links.assign(links, readerLink{std::string(180, '&'), "/" + std::string(linkBytes - 180 - 5, '&')});
  // With these constants nothing is left over and the text is empty. If they stop dividing evenly,
  // the remainder goes here and the total stays the same.
  data.page.Text = std::string(mainBytes - links * linkBytes, '&');
  EXPECT_LE(render(data).size(), largestPageAnswer);
}

TEST(PageTemplate, LinkTargetsAreFilteredAndNormalised) {
  struct linkCase {
    std::string path;
    std::string href;  // as the browser reads the attribute
    std::string raw;   // as written in the page
  };
  // Script and data schemes are refused whatever their case, even with a tab inside the word,
  // while a colon after a slash is part of a path. Escapes such as %2B are kept, but a lone
  // percent sign becomes %25. The ampersand case shows why two forms are listed: the browser reads
  // & where the page has &amp;.
  const std::vector<linkCase> cases = {
      {"/pages/1", "/pages/1", "href=\"/pages/1\""},
      {"/search?q=1%2B1", "/search?q=1%2B1", "href=\"/search?q=1%2B1\""},
      {"javascript:alert(1)", "#refused", "href=\"#refused\""},
      {"JavaScript:alert(1)", "#refused", "href=\"#refused\""},
      {"java\tscript:alert(1)", "#refused", "href=\"#refused\""},
      {"data:text/html,<b>", "#refused", "href=\"#refused\""},
      {"vbscript:x", "#refused", "href=\"#refused\""},
      {"https://example.org/a b", "https://example.org/a%20b", "href=\"https://example.org/a%20b\""},
      {"MAILTO:a@b", "MAILTO:a@b", "href=\"MAILTO:a@b\""},
      {"/a?b=1&c=2", "/a?b=1&c=2", "href=\"/a?b=1&amp;c=2\""},
      {"/x\"><script>", "/x%22%3E%3Cscript%3E", "href=\"/x%22%3E%3Cscript%3E\""},
      {"/100%", "/100%25", "href=\"/100%25\""},
      {"/ä", "/%C3%A4", "href=\"/%C3%A4\""},
      {"/a:b", "/a:b", "href=\"/a:b\""},
  };
  for (const auto& each : cases) {
    screenData data = samplePage();
    data.page.Links = {{"L", each.path}};
    const std::string html = render(data);
    // The checker's own message names just the expression, which is the same for each case; this
    // adds the path that failed.
    SCOPED_TRACE(each.path);
    expectRows(htmlDocument(html), {
        {"//aside/a[@class='item']/@href", {each.href}},
        {"//aside//script", {}},
    });
    EXPECT_NE(html.find(each.raw), std::string::npos);
  }
}

TEST(PageTemplate, NulBecomesReplacementCharacter) {
  screenData data = samplePage();
  // The explicit length is needed: built from the literal alone, the string would end at the NUL
  // and hold just the a.
  data.page.Title = std::string("a\0b", 3);
  data.Query = std::string("c\0d", 3);
  const std::string html = render(data);
  EXPECT_EQ(html.find('\0'), std::string::npos);
  expectRows(htmlDocument(html), {
      {"//h1", {"a\uFFFDb"}},
      {"//input/@value", {"c\uFFFDd"}},
  });
}

TEST(PageTemplate, StopsWhereTheSinkFails) {
  screenData data = samplePage();
  data.page.Links.assign(64, readerLink{std::string(180, 'x'), "/pages/1"});
  data.page.Text = std::string(50000, 'x');
  int wholeCalls = 0;
  // Counts the pieces of a complete rendering; the condition is true from the first call on, so
  // this sink accepts them all. The long text and 64 links make the page large enough to arrive in
  // several pieces.
  ASSERT_TRUE(pageTemplate().render(data, [&](std::string_view) { return ++wholeCalls > 0; }).has_value());
  // With two pieces or fewer, the second run would end at its refused piece anyway and prove
  // nothing about stopping early.
  ASSERT_GT(wholeCalls, 2);

  int calls = 0;
  // Accepts the first piece and refuses the second. Rendering must then report an error, and the
  // counter would pass 2 if the sink were called again.
  const auto rendered = pageTemplate().render(data, [&](std::string_view) { return ++calls < 2; });
  EXPECT_FALSE(rendered.has_value());
  EXPECT_EQ(calls, 2);  // nothing more after the failed piece
}

TEST(PageTemplate, RendersTheSameFromSeveralThreads) {
  const screenData data = samplePage();
  // Rendered before the threads start, so the template is already prepared and the threads merely
  // read it and the shared data.
  const std::string expected = render(data);
  std::vector<std::thread> threads;
  // One slot for each thread, so the counts need no lock. They are compared on the main thread
  // after the join.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // The rest is captured by reference and stays alive until the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::string out;
        (void)pageTemplate().render(data, [&](std::string_view bytes) {
          out += bytes;
          return true;
        });
        if (out != expected) ++mismatches[t];
      }
    });
  }
  // Joining comes before the counts are read, and destroying a thread that is still joinable would
  // terminate the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
