/*
 * Answers one request line of JSON with one response line of JSON, from texts compiled into the
 * program. demoReaderAnswer parses the line, checks the address it asks for and picks a builder by
 * the path's prefix. The builders put together page markup and finish in pageAnswer, or in a bare
 * status when there is nothing to show. Nothing is kept between requests: the tables are constant,
 * and a list or search is worked out anew for each part of it.
 */
#include "demo-reader/demo_site.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <vector>

#include "address/reader_path.h"
#include "exchange/request_line.h"

namespace player {

namespace {

// The views point at string literals and so stay valid for the whole run. The title is plain text
// and is escaped wherever it enters markup; the text is markup already and must be written with
// its backslashes in place.
struct document {
  std::string_view id;  // hexadecimal, as in its address
  std::string_view title;
  std::string_view text;  // page markup
};

// Pages live at "/page/" and 64 hexadecimal digits.
constexpr document pages[] = {
    {"a9c335fc727b2955b27a85daa904d5a5310a2fefb798f0b4985a04aa6ecb84fe", "Der Kräutergarten",
     "Im Kräutergarten wachsen Thymian, Salbei und der seltene Quendelbart.\n"
     "Gießen: morgens, nie in der Mittagssonne \\(sonst verbrennen die Blätter\\).\n\n"
     "[Die Mühle am Bach](/page/48e30a792549c3ad9914c5569cafaf57a748bb0fa5eeed3cdf31604c648d7ec4)"},
    {"48e30a792549c3ad9914c5569cafaf57a748bb0fa5eeed3cdf31604c648d7ec4", "Die Mühle am Bach",
     "Die Mühle mahlt seit 1873. Der Müller nennt sein bestes Mehl \\*Quendelbart\\*, "
     "nach dem Kraut aus dem Garten.\n"
     "Öffnungszeiten: Mo\\-Fr 8\\-12 Uhr.\n\n"
     "[Chronik des Dorfes](/page/8fd1df844556ae988f315f485ce560adfe02b284e73d09f55bf5bbf7f3930066)"},
    {"9bf6c3615c0feec7f0d9a5bdcad7d3ffd99eba4408a3f9d96686051c785ab9f7", "Rezepte aus dem Dorf",
     "Apfelkuchen: 500 g Mehl, 250 g Butter, 6 Äpfel \\& eine Prise Zimt.\n"
     "Backzeit 45 Minuten bei 180 °C.\n"
     "Ein Backslash bleibt, wo er nicht schützt: C:\\temp."},
    {"0c19745879eb6265bea710afffc3d5fda7b893b3da366593a96e242f5503b755", "Das Wetter im Tal",
     "Heute: sonnig, 21 °C, leichter Wind aus Südwest.\n"
     "Morgen: Regen \\[vielleicht\\] am Nachmittag.\n\n"
     "[Gästebuch](/guestbook)"},
    {"8fd1df844556ae988f315f485ce560adfe02b284e73d09f55bf5bbf7f3930066", "Chronik des Dorfes",
     "1873: Die Mühle wird gebaut.\n"
     "1921: Der erste Quendelbart\\-Markt.\n"
     "1999: Das Dorf bekommt eine eigene Webseite.\n\n"
     "[Das Archiv](/sites/dd2412f02d4988cbaa28a9db724b7445)"},
};

// Sites live at "/sites/" and 32 hexadecimal digits.
constexpr document sites[] = {
    {"9df412d45d391e10ed33f4ec5b26934f", "Das Nachbardorf",
     "Das Nachbardorf lädt zum Quendelbart\\-Fest am ersten Sonntag im Juni."},
    {"dd2412f02d4988cbaa28a9db724b7445", "Das Archiv",
     "Alte Fotos, Briefe und Zeitungsausschnitte \\(1850\\-1950\\).\n\n"
     "[Chronik des Dorfes](/page/8fd1df844556ae988f315f485ce560adfe02b284e73d09f55bf5bbf7f3930066)"},
};

// Guestbook entries live at "/guestbook/" and 32 hexadecimal digits.
constexpr document entries[] = {
    {"9a166ef4950758044611371600104e12", "Anna, 3. Mai", "Schöne Seite! Der Garten ist wunderbar."},
    {"14f4be2657c91cdd99fc58772bc46020", "Bernd, 7. Mai",
     "Wo bekommt man Quendelbart\\-Samen? Grüße aus dem Nachbardorf."},
    {"3b99d9cd6ea61cff273deb89139c58d6", "Clara, 12. Mai", "Das Rezept für den Apfelkuchen ist \\*himmlisch\\*."},
    {"0c2343df109daf398fed3221171af17c", "Dieter, 20. Mai", "Die Mühle ist einen Ausflug wert."},
    {"ec1f6b28856e116b37d6c616f93952b4", "Eva, 1. Juni", "Bis zum Fest im Juni!"},
};

// With two to a part, the five pages and the five guestbook entries each make three parts, so
// first, middle and last parts all occur.
constexpr std::size_t listPageSize = 2;
constexpr std::size_t searchPageSize = 2;

// Every ASCII punctuation character gets a backslash, so that a text taken
// from elsewhere (a search text) is shown as it is and never forms a link.
std::string escapeMarkup(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The test goes byte by byte. The bytes of an umlaut in UTF-8 lie outside these ranges,
    // whether char is signed or not, so no backslash can split a character. "Anna, 3. Mai" becomes
    // "Anna\, 3\. Mai".
    const bool punctuation = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                             (c >= 0x7B && c <= 0x7E);
    if (punctuation) out += '\\';
    out += c;
  }
  return out;
}

// Only the label is escaped. The path goes in as it is, so it must not hold a closing parenthesis,
// which would end the link early.
std::string link(std::string_view label, std::string_view path) {
  return "[" + escapeMarkup(label) + "](" + std::string(path) + ")";
}

// Serializing writes line feeds inside strings as escapes, so the result is a single line even for
// a page of many lines.
std::string jsonLine(boost::json::object object) { return boost::json::serialize(object); }


// An answer of this kind carries no type and no data, unlike the one pageAnswer builds.
std::string statusAnswer(std::string_view status) {
  boost::json::object answer;
  answer["tivra"] = 1;
  answer["status"] = status;
  return jsonLine(std::move(answer));
}

std::string missing() { return statusAnswer("missing"); }

// The pointer leads into one of the constant tables, so it does not go stale. It is null when no
// id matches exactly, which documentPage turns into "missing".
const document* find(std::span<const document> documents, std::string_view id) {
  const auto found = std::find_if(documents.begin(), documents.end(), [&](const document& d) { return d.id == id; });
  return found == documents.end() ? nullptr : &*found;
}

// The number after a prefix such as "/pages/"; 1 for the bare list.
std::size_t pageNumber(std::string_view path, std::string_view list) {
  // The list is given without its closing slash. "/pages/3" with the list "/pages" leaves "3"
  // after the slash is skipped.
  if (path == list) return 1;
  std::size_t number = 0;
  const auto digits = path.substr(list.size() + 1);
  // The result is not looked at: if there are no digits or the number is too large, the value
  // stays 0, which is no part of a list.
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return number;
}

// Rounds up: 5 items at 2 to a part give (5 + 1) / 2 = 3. No items still give 1, so that a search
// without hits has a first part to show.
std::size_t pageCount(std::size_t items, std::size_t perPage) {
  return std::max<std::size_t>(1, (items + perPage - 1) / perPage);
}

// Links stand together on the last line of a text: the fronts list them
// separately, so the text reads well without them.
std::string linkLine(const std::vector<std::string>& links) {
  std::string line;
  for (const auto& l : links) line += l;
  return line;
}

// The link targets take their ids from the first entry of each table, so reordering a table means
// changing the labels here as well.
std::string overview() {
  return pageAnswer("Willkommen im Dorf",
                    "Dies ist der Demo\\-Leser: eine kleine Seite zum Ausprobieren, mit Seiten, einem "
                    "Gästebuch und einer Suche.\n"
                    "Eckige Klammern ohne Link: \\[so\\]. Ein Sternchen: \\*.\n\n" +
                        linkLine({link("Alle Seiten", "/pages"), link("Gästebuch", "/guestbook"),
                                  link("Suche nach Quendelbart", "/search?q=quendelbart"),
                                  link("Der Kräutergarten", std::string("/page/") + std::string(pages[0].id)),
                                  link("Das Nachbardorf", std::string("/sites/") + std::string(sites[0].id))}));
}

// The first part has the bare address listPath, later ones pagedPath and their number. For number
// 2 of the five pages, the items at index 2 and 3 are shown, with links back to "/pages" and on to
// "/pages/3".
std::string listing(std::string_view title, std::span<const document> documents, std::string_view prefix,
                    std::string_view listPath, std::string_view pagedPath, std::size_t number) {
  const std::size_t count = pageCount(documents.size(), listPageSize);
  // This has to come before the subtraction below: the numbers are unsigned, and 0 would wrap
  // around to a huge index.
  if (number < 1 || number > count) return missing();
  std::string main = "Teil " + std::to_string(number) + " von " + std::to_string(count) + ":\n";
  std::vector<std::string> links;
  const std::size_t first = (number - 1) * listPageSize;
  // The last part may be short: part 3 of five items starts at index 4 and shows just that one.
  for (std::size_t i = first; i < std::min(documents.size(), first + listPageSize); ++i) {
    main += "\u2022 " + escapeMarkup(documents[i].title) + "\n";
    links.push_back(link(documents[i].title, std::string(prefix) + std::string(documents[i].id)));
  }
  if (number > 1) {
    links.push_back(link("Zurück", number == 2 ? std::string(listPath)
                                               : std::string(pagedPath) + std::to_string(number - 1)));
  }
  if (number < count) links.push_back(link("Weiter", std::string(pagedPath) + std::to_string(number + 1)));
  links.push_back(link("Übersicht", "/"));
  return pageAnswer(std::string(title) + " (" + std::to_string(number) + "/" + std::to_string(count) + ")",
                    main + "\n" + linkLine(links));
}

std::string documentPage(const document* found, std::string_view back, std::string_view backLabel) {
  if (found == nullptr) return missing();
  // Copied into a string because a string_view cannot be joined with +. The weather page ends in
  // "(/guestbook)" and gets the way back right behind it; the recipes end in a full stop and get
  // an empty line first.
  const std::string text(found->text);
  // A text that ends in links gets the way back on the same line.
  return pageAnswer(found->title, text + (text.ends_with(")") ? "" : "\n\n") + link(backLabel, back));
}

// Lower case for ASCII and the German umlauts, enough to find words.
std::string folded(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    // In UTF-8, Ä is C3 84 and ä is C3 A4, and Ö and Ü lie the same 0x20 below their small
    // letters. The length therefore never changes. The check of i + 1 covers a text that breaks
    // off after C3.
    if (c == 0xC3 && i + 1 < out.size()) {
      const unsigned char next = static_cast<unsigned char>(out[i + 1]);
      if (next == 0x84 || next == 0x96 || next == 0x9C) out[i + 1] = static_cast<char>(next + 0x20);
    }
  }
  return out;
}

// Both strings are plain: the title is escaped only when it is put into the list or a link.
struct hit {
  std::string title;
  std::string path;
};

// Finds parts of words too, and a document counts once however often it matches. The order of the
// hits is fixed by the tables, so the parts of a result fit together across separate requests.
// "quendelbart" finds three pages, one site and one guestbook entry, 5 hits in 3 parts.
std::vector<hit> searchAll(std::string_view text) {
  const std::string wanted = folded(text);
  std::vector<hit> hits;
  const auto look = [&](std::span<const document> documents, std::string_view prefix) {
    for (const auto& d : documents) {
      if (folded(d.title).find(wanted) != std::string::npos || folded(d.text).find(wanted) != std::string::npos) {
        hits.push_back({std::string(d.title), std::string(prefix) + std::string(d.id)});
      }
    }
  };
  look(pages, "/page/");
  look(sites, "/sites/");
  look(entries, "/guestbook/");
  return hits;
}

std::string search(std::optional<std::string> text, std::size_t number) {
  // Without a search text there is one page, the prompt, so any further part of it is missing.
  if (!text || text->empty()) {
    if (number != 1) return missing();
    return pageAnswer("Suche", "Bitte einen Suchbegriff eingeben, zum Beispiel " +
                                   link("Quendelbart", "/search?q=Quendelbart") + ".");
  }
  const auto hits = searchAll(*text);
  const std::size_t count = pageCount(hits.size(), searchPageSize);
  if (number > count) return missing();
  // Every link to another part has to repeat the search text, since nothing is remembered. It is
  // encoded by the same function that demoReaderAnswer uses before checking an address.
  const std::string query = "?q=" + canonicalSearchEncoding(*text);
  std::string main;
  std::vector<std::string> links;
  if (hits.empty()) {
    main = "Keine Treffer für „" + escapeMarkup(*text) + "“.\n";
  } else {
    main = std::to_string(hits.size()) + " Treffer für „" + escapeMarkup(*text) + "“, Teil " +
           std::to_string(number) + " von " + std::to_string(count) + ":\n";
    const std::size_t first = (number - 1) * searchPageSize;
    for (std::size_t i = first; i < std::min(hits.size(), first + searchPageSize); ++i) {
      main += "\u2022 " + escapeMarkup(hits[i].title) + "\n";
      links.push_back(link(hits[i].title, hits[i].path));
    }
  }
  if (number > 1) {
    links.push_back(
        link("Vorherige Treffer", number == 2 ? "/search" + query : "/search/" + std::to_string(number - 1) + query));
  }
  if (number < count) links.push_back(link("Weitere Treffer", "/search/" + std::to_string(number + 1) + query));
  links.push_back(link("Übersicht", "/"));
  main += "\n" + linkLine(links);
  // The title is plain text, so the search text goes in unescaped here, while the markup above
  // needs it escaped.
  return pageAnswer("Suche: " + *text, main);
}

// No query and an empty search text are kept apart: the second still adds "?q=" to the address
// that is checked.
struct request {
  std::string path;                 // the path part
  std::optional<std::string> text;  // the search text
};

// Nothing is returned for any line that is not well formed, which the caller answers with "error".
// Members of the object that are not named here are ignored.
std::optional<request> parseRequest(std::string_view line) {
  // The limit counts the line feed too and is applied before any parsing.
  if (line.size() > maxRequestLineBytes || !line.ends_with('\n')) return std::nullopt;
  line.remove_suffix(1);
  boost::system::error_code error;
  // With an error code passed in, malformed JSON is reported there and does not throw.
  const auto value = boost::json::parse(line, error);
  if (error || !value.is_object()) return std::nullopt;
  const auto& object = value.as_object();
  const auto* tivra = object.if_contains("tivra");
  const auto* method = object.if_contains("method");
  const auto* path = object.if_contains("path");
  // The number must be written as an integer: 1 passes, while 1.0 is read as a double and is
  // refused, as is "1".
  if (tivra == nullptr || !tivra->is_int64() || tivra->as_int64() != 1) return std::nullopt;
  if (method == nullptr || !method->is_string() || method->as_string() != "get") return std::nullopt;
  if (path == nullptr || !path->is_string()) return std::nullopt;
  request result{std::string(path->as_string()), std::nullopt};
  // A query may be left out, but one that is present must be an object with a string "q".
  if (const auto* query = object.if_contains("query")) {
    const auto* q = query->is_object() ? query->as_object().if_contains("q") : nullptr;
    if (q == nullptr || !q->is_string()) return std::nullopt;
    result.text = std::string(q->as_string());
  }
  return result;
}

}  // namespace

// The title is shown as plain text, whereas main is markup, so callers must escape foreign text in
// main themselves.
std::string pageAnswer(std::string_view title, std::string_view main) {
  boost::json::object blocks;
  blocks["main"] = main;
  boost::json::object data;
  data["title"] = title;
  data["blocks"] = std::move(blocks);
  boost::json::object answer;
  answer["tivra"] = 1;
  answer["status"] = "ok";
  answer["type"] = "page";
  answer["data"] = std::move(data);
  return jsonLine(std::move(answer));
}

std::string demoReaderAnswer(std::string_view line) {
  const auto asked = parseRequest(line);
  if (!asked) return statusAnswer("error");
  const std::string& path = asked->path;
  // Path and search text arrive as separate members and are joined into one address, because
  // validPath judges the whole.
  const std::string full = asked->text ? path + "?q=" + canonicalSearchEncoding(*asked->text) : path;
  if (!validPath(full)) return missing();

  if (path == "/") return overview();
  if (path.starts_with("/search")) return search(asked->text, pageNumber(path, "/search"));
  // "/pages/2" cannot be mistaken for a single page, since the prefix "/page/" has a slash where
  // this has an "s".
  if (path.starts_with("/pages")) {
    return listing("Alle Seiten", pages, "/page/", "/pages", "/pages/", pageNumber(path, "/pages"));
  }
  // The numbers passed to substr here and below are the lengths of the prefixes: 6, 7 and 11.
  if (path.starts_with("/page/")) return documentPage(find(pages, path.substr(6)), "/pages", "Alle Seiten");
  if (path.starts_with("/sites/")) return documentPage(find(sites, path.substr(7)), "/", "Übersicht");
  // Must stand before the test for "/guestbook/", which would otherwise take "page/2" for the id
  // of an entry.
  if (path == "/guestbook" || path.starts_with("/guestbook/page/")) {
    // The bare address is handled here because pageNumber is given "/guestbook/page", which is
    // longer than "/guestbook"; cutting behind it would throw.
    const std::size_t number = path == "/guestbook" ? 1 : pageNumber(path, "/guestbook/page");
    return listing("Gästebuch", entries, "/guestbook/", "/guestbook", "/guestbook/page/", number);
  }
  if (path.starts_with("/guestbook/")) {
    return documentPage(find(entries, path.substr(11)), "/guestbook", "Gästebuch");
  }
  return missing();
}

readerServerBehaviour demoReaderBehaviour() {
  readerServerBehaviour demo;
  // Captures nothing, as each connection calls it on its own thread, possibly several at once.
  demo.answer = [](readerChannel& channel, std::string_view request) {
    // The line feed that ends the response is added here. The exit status and end of file have to
    // go out before the channel is closed.
    channel.write(demoReaderAnswer(request) + "\n");
    channel.exitStatus(0);
    channel.endOfFile();
    channel.close();
  };
  return demo;
}

}  // namespace player
