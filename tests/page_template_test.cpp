#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "reader/base64.h"
#include "tests/support/html_document.h"
#include "web/embedded_resources.h"
#include "web/page_template.h"

namespace {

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

std::string render(const htmlTemplate& page, const screenData& data) {
  std::string out;
  const auto rendered = page.render(data, [&](std::string_view bytes) {
    out += bytes;
    return true;
  });
  EXPECT_TRUE(rendered.has_value());
  return out;
}

std::string render(const screenData& data) {
  const auto prepared = preparePageTemplate();
  EXPECT_TRUE(prepared.has_value()) << (prepared ? "" : prepared.error().message);
  return render(pageTemplate(), data);
}

// Element names of every element, in document order, as a browser would
// build the tree.
std::vector<std::string> elementOrder(const htmlDocument& page, const std::string& xpath) {
  std::vector<std::string> names;
  for (const auto& node : page.select(xpath)) {
    const std::string* cls = node.attribute("class");
    names.push_back(node.name + (cls ? "." + *cls : ""));
  }
  return names;
}

TEST(PageTemplate, PreparesUnderItsName) {
  const auto prepared = preparePageTemplate();
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  EXPECT_EQ(pageTemplate().name(), "player");
}

TEST(PageTemplate, RendersEveryPartInDocumentOrder) {
  const screenData data = samplePage();
  const std::string html = render(data);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  const htmlDocument page(html);
  ASSERT_TRUE(page.parsed());

  // Head.
  EXPECT_EQ(page.evaluate("string(/html/@lang)"), "de-DE");
  EXPECT_EQ(page.count("/html/head/meta[@charset='UTF-8']"), 1u);
  EXPECT_EQ(page.evaluate("string(/html/head/meta[@name='viewport']/@content)"),
            "width=device-width, initial-scale=1");
  EXPECT_EQ(page.text("/html/head/title"), "Gästebuch · K-ARO_TIVRA");
  EXPECT_EQ(page.text("/html/head/style"), std::string(embeddedStyleSheet()));

  // Header: brand link with logo and brand block, product title, stop form.
  EXPECT_EQ(elementOrder(page, "/html/body/header/*"),
            (std::vector<std::string>{"a.brand", "strong.product", "form.stop"}));
  const auto brand = page.select("/html/body/header/a")[0];
  EXPECT_EQ(*brand.attribute("href"), "/");
  EXPECT_EQ(*brand.attribute("aria-label"), "K-ARO_TIVRA Startseite");
  const auto logo = page.select("/html/body/header/a/img");
  ASSERT_EQ(logo.size(), 1u);
  EXPECT_EQ(*logo[0].attribute("alt"), "");
  const std::string prefix = "data:image/svg+xml;base64,";
  const std::string& source = *logo[0].attribute("src");
  ASSERT_TRUE(source.starts_with(prefix));
  EXPECT_EQ(decodeBase64(std::string_view(source).substr(prefix.size()), base64Form::strict),
            std::string(embeddedLogoSvg()));
  EXPECT_EQ(page.evaluate("string(/html/body/header/a/span/b)"), "OSKAVEL");
  EXPECT_EQ(page.evaluate("string(/html/body/header/a/span/small)"), "Parvolen v27.2.372");
  EXPECT_EQ(page.text("/html/body/header/strong"), "K-ARO_TIVRA");
  EXPECT_EQ(page.evaluate("string(/html/body/header/form/@method)"), "post");
  EXPECT_EQ(page.evaluate("string(/html/body/header/form/@action)"), "/beenden");
  EXPECT_EQ(page.count("/html/body/header/form//input"), 0u);
  EXPECT_EQ(page.text("/html/body/header/form/button[@type='submit']"), "Beenden");

  // Main part.
  EXPECT_EQ(elementOrder(page, "/html/body/main/*"),
            (std::vector<std::string>{"label", "form.find", "nav", "div.grid", "details", "p.hint"}));
  EXPECT_EQ(page.text("//main/label[@for='q']"), "Im tivra suchen oder SSH-Adresse öffnen");
  const auto find = page.select("//main/form")[0];
  EXPECT_EQ(*find.attribute("method"), "get");
  EXPECT_EQ(*find.attribute("action"), "/finden");
  EXPECT_EQ(*find.attribute("autocomplete"), "off");
  const auto box = page.select("//main/form/input");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(*box[0].attribute("id"), "q");
  EXPECT_EQ(*box[0].attribute("name"), "q");
  EXPECT_NE(box[0].attribute("required"), nullptr);
  EXPECT_EQ(*box[0].attribute("maxlength"), "250");
  EXPECT_EQ(*box[0].attribute("value"), "Hallo Welt");
  EXPECT_EQ(*box[0].attribute("placeholder"), "Suchwort oder ssh://…");
  EXPECT_EQ(page.text("//main/form/button[@class='go']"), "Öffnen");

  EXPECT_EQ(page.evaluate("string(//main/nav/@aria-label)"), "Öffentliche Inhalte");
  std::vector<std::pair<std::string, std::string>> navigation;
  for (const auto& link : page.select("//main/nav/a")) navigation.emplace_back(link.text, *link.attribute("href"));
  EXPECT_EQ(navigation, (std::vector<std::pair<std::string, std::string>>{{"Übersicht", "/"},
                                                                          {"Seiten", "/pages"},
                                                                          {"Gästebücher", "/guestbook"},
                                                                          {"quendelbart suchen",
                                                                           "/search?q=quendelbart"}}));

  // The grid: article then aside.
  EXPECT_EQ(elementOrder(page, "//div[@class='grid']/*"), (std::vector<std::string>{"article", "aside"}));
  EXPECT_EQ(elementOrder(page, "//article/*"),
            (std::vector<std::string>{"p.status", "h1", "address", "p.warning", "div.text"}));
  EXPECT_EQ(page.text("//article/p[@class='status']"), "● SSH verbunden · Serverkennung geprüft");
  EXPECT_EQ(page.text("//article/h1"), "Gästebuch");
  EXPECT_EQ(page.text("//article/address"), "ssh://127.0.0.1:4242/guestbook");
  EXPECT_EQ(page.evaluate("string(//article/p[@class='warning']/@role)"), "alert");
  EXPECT_EQ(page.text("//article/p[@class='warning']"), "Eine Warnung.");
  EXPECT_EQ(page.text("//article/div[@class='text']"), "Erste Zeile\nZweite Zeile");

  // Disclosure, closed, then the hint.
  EXPECT_EQ(page.count("//details[@open]"), 0u);
  EXPECT_EQ(elementOrder(page, "//details/*"), (std::vector<std::string>{"summary", "p", "code", "p"}));
  EXPECT_EQ(page.text("//details/summary"), "Verbindung und Serverkennung");
  EXPECT_EQ(page.text("//details/p[1]"),
            "Der Player liest öffentliche Inhalte von OSKAVEL DEV über SSH. Die IP-Adresse ist fest hinterlegt. "
            "Die lokale Anzeige braucht keinen DNS-Server. Du brauchst eine Netzwerkverbindung zum Server.");
  EXPECT_EQ(page.text("//details/code"), data.Pin);
  EXPECT_EQ(page.text("//details/p[2]"),
            "Weicht die Kennung ab, bricht der Player die Verbindung ab. Besorge dir dann eine bestätigte "
            "aktuelle Version.");
  EXPECT_EQ(page.text("//main/p[@class='hint']"),
            "Nur lesen · Du bist in diesem Player nicht angemeldet. Er beendet sich nach 30 Minuten ohne Abruf.");

  // Nothing is loaded from elsewhere and nothing runs.
  EXPECT_EQ(page.count("//script | //link | //iframe | //*[@style] | //*[starts-with(name(@*), 'on')]"), 0u);
}

TEST(PageTemplate, AsideListsTheLinksOrTheWayBack) {
  screenData data = samplePage();
  {
    const htmlDocument page(render(data));
    EXPECT_EQ(page.text("//aside/h2"), "Weiter im tivra");
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& item : page.select("//aside/a[@class='item']")) items.emplace_back(item.text, *item.attribute("href"));
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                         {"Seite eins", "/pages/1"}, {"Suche", "/search?q=Hallo%20Welt"}, {"Buch", "/guestbook"}}));
    EXPECT_EQ(page.count("//aside//*[contains(text(), 'Zur Übersicht')]"), 0u);
  }
  data.page.Links.clear();
  {
    const htmlDocument page(render(data));
    EXPECT_EQ(page.text("//aside/h2"), "Navigation");
    const auto items = page.select("//aside/a");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Zur Übersicht");
    EXPECT_EQ(*items[0].attribute("href"), "/");
    EXPECT_EQ(*items[0].attribute("class"), "item");
  }
}

TEST(PageTemplate, ElementsUnderFalseConditionsAreAbsentNotEmpty) {
  screenData data = samplePage();
  data.Active = false;
  data.Warning.clear();
  data.page.Text.clear();
  const std::string html = render(data);
  const htmlDocument page(html);
  EXPECT_EQ(elementOrder(page, "//article/*"), (std::vector<std::string>{"h1", "address"}));
  EXPECT_EQ(html.find("class=\"status\""), std::string::npos);
  EXPECT_EQ(html.find("class=\"warning\""), std::string::npos);
  EXPECT_EQ(html.find("class=\"text\""), std::string::npos);
  EXPECT_EQ(html.find("role=\"alert\""), std::string::npos);
}

TEST(PageTemplate, MarkupInTitleStaysText) {
  screenData data = samplePage();
  data.page.Title = "<b>Fisch & \"Chips\"</b> 'n' +1";
  const std::string html = render(data);
  const htmlDocument page(html);
  EXPECT_EQ(page.text("//head/title"), data.page.Title + " · K-ARO_TIVRA");
  EXPECT_EQ(page.text("//article/h1"), data.page.Title);
  EXPECT_EQ(page.count("//h1/b"), 0u);
  // The replacements are exactly these character references.
  const std::string escaped = "&lt;b&gt;Fisch &amp; &#34;Chips&#34;&lt;/b&gt; &#39;n&#39; &#43;1";
  EXPECT_NE(html.find("<title>" + escaped + " · K-ARO_TIVRA</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>" + escaped + "</h1>"), std::string::npos);
}

TEST(PageTemplate, QuotesInQueryCannotEndTheAttribute) {
  screenData data = samplePage();
  data.Query = "\" autofocus onfocus=\"alert(1)\" x='";
  const htmlDocument page(render(data));
  const auto box = page.select("//form[@class='find']/input");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(*box[0].attribute("value"), data.Query);
  EXPECT_EQ(box[0].attribute("onfocus"), nullptr);
  EXPECT_EQ(box[0].attribute("autofocus"), nullptr);
  EXPECT_EQ(box[0].attributes.size(), 6u);  // id, name, required, maxlength, value, placeholder
}

TEST(PageTemplate, EveryTextFieldIsEscaped) {
  screenData data;
  const std::string markup = "<i>x</i>&";
  data.page.Title = data.page.Text = data.Address = data.Warning = data.Pin = data.Query = data.Version = markup;
  data.page.Links = {{markup, "/pages"}};
  data.Active = true;
  const htmlDocument page(render(data));
  EXPECT_EQ(page.count("//i"), 0u);
  for (const char* place : {"//h1", "//address", "//p[@class='warning']", "//div[@class='text']", "//code",
                            "//header//small", "//aside/a"}) {
    EXPECT_EQ(page.text(place), markup) << place;
  }
}

TEST(PageTemplate, LinkTargetsAreFilteredAndNormalised) {
  struct linkCase {
    std::string path;
    std::string href;  // as the browser reads the attribute
    std::string raw;   // as written in the page
  };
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
    const htmlDocument page(html);
    const auto items = page.select("//aside/a[@class='item']");
    ASSERT_EQ(items.size(), 1u) << each.path;
    EXPECT_EQ(*items[0].attribute("href"), each.href) << each.path;
    EXPECT_NE(html.find(each.raw), std::string::npos) << each.path;
    EXPECT_EQ(page.count("//aside//script"), 0u);
  }
}

TEST(PageTemplate, NulBecomesReplacementCharacter) {
  screenData data = samplePage();
  data.page.Title = std::string("a\0b", 3);
  data.Query = std::string("c\0d", 3);
  const std::string html = render(data);
  EXPECT_EQ(html.find('\0'), std::string::npos);
  const htmlDocument page(html);
  EXPECT_EQ(page.text("//h1"), "a\uFFFDb");
  EXPECT_EQ(*page.select("//input")[0].attribute("value"), "c\uFFFDd");
}

TEST(PageTemplate, StopsWhereTheSinkFails) {
  screenData data = samplePage();
  data.page.Links.assign(64, readerLink{std::string(180, 'x'), "/pages/1"});
  data.page.Text = std::string(50000, 'x');
  int wholeCalls = 0;
  ASSERT_TRUE(pageTemplate().render(data, [&](std::string_view) { return ++wholeCalls > 0; }).has_value());
  ASSERT_GT(wholeCalls, 2);

  int calls = 0;
  const auto rendered = pageTemplate().render(data, [&](std::string_view) { return ++calls < 2; });
  EXPECT_FALSE(rendered.has_value());
  EXPECT_EQ(calls, 2);  // nothing more after the failed piece
}

TEST(PageTemplate, RendersTheSameFromSeveralThreads) {
  const screenData data = samplePage();
  const std::string expected = render(data);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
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
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The escaping is fixed by where a field stands; every other place refuses
// the template.
TEST(TemplateLanguage, RefusesValuesOutsideSafePlaces) {
  const htmlTemplate::resources none{"", "data:image/svg+xml;base64,AAAA"};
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
  };
  for (const auto& text : refused) {
    const auto parsed = htmlTemplate::parse("t", text, none);
    EXPECT_FALSE(parsed.has_value()) << text;
  }
  EXPECT_FALSE(htmlTemplate::parse("t", "<style>{{style}}</style><p>{{.Title}}</p>",
                                   {"p{}</style><script>", "data:image/svg+xml;base64,AAAA"})
                   .has_value());
}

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
  EXPECT_EQ(render(*parsed, data),
            "<title>&lt;&amp;&gt;</title><style>b{color:red}</style><img src=\"data:image/svg+xml;base64,AA+A\">"
            "<p class=\"x\" data-q=\"&#34;&#39;\">&#43;</p>"
            "<a href=\"#refused\">a&lt;</a><a href=\"/p%20q\">b</a>off");
  data.page.Links.clear();
  data.Active = true;
  EXPECT_TRUE(render(*parsed, data).ends_with("noneon"));
}

}  // namespace
