// decodeReaderPage on a full-size page line, beside one plain Boost.JSON
// parse of the same line. The decoding should cost at most twice the parse.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <string>

#include "answer/reader_document.h"

using namespace player;

namespace {

constexpr std::size_t lineBytes = 1048576;
constexpr std::size_t mainBytes = 524288;

// A guest book page as a JSON writer sends it that escapes everything outside
// ASCII and the HTML characters: German prose with a few Russian and Greek
// words, umlauts, quotation marks and all non-Latin letters as \u escapes,
// line feeds as \n, markup escapes with their backslash doubled, and a link
// every few words.
std::string pageDocument() {
  const std::string_view words[] = {
      "Die ",
      "\\u201eGr\\u00fc\\u00dfe\\u201c ",
      "aus ",
      "M\\u00fcnchen ",
      "\\\\*wichtig\\\\* ",
      "\\u0026 ",
      "sch\\u00f6ne ",
      "\\\\[kein Link\\\\] ",
      "\\u003cTag\\u003e ",
      "\\u00c4rger ",
      "\\\"Zitat\\\" ",
      "C:\\\\temp ",
      "\\u00fcber ",
      "Stra\\u00dfe ",
      "\\u2013 ",
      "\\n",
      // Guests write in Russian and Greek.
      "\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442 ",
      "\\u03ba\\u03b1\\u03bb\\u03b7\\u03bc\\u03ad\\u03c1\\u03b1 ",
      "\\u0434\\u0440\\u0443\\u0437\\u044c\\u044f, ",
      "\\u0441\\u043f\\u0430\\u0441\\u0438\\u0431\\u043e ",
      "\\u03c6\\u03af\\u03bb\\u03bf\\u03b9 ",
      "\\u0437\\u0430 ",
      "\\u0433\\u043e\\u0441\\u0442\\u0435\\u0432\\u0443\\u044e ",
      "\\u043a\\u043d\\u0438\\u0433\\u0443. ",
      "\\u03b5\\u03c5\\u03c7\\u03b1\\u03c1\\u03b9\\u03c3\\u03c4\\u03ce ",
      "\\u03c0\\u03bf\\u03bb\\u03cd! ",
      "\\u0434\\u043e ",
      "\\u0432\\u0441\\u0442\\u0440\\u0435\\u0447\\u0438 ",
  };
  std::string head =
      R"({"tivra":1,"status":"ok","type":"page","data":{"title":"Gro\u00dfe Seite","blocks":{"main":")";
  const std::string tail = R"("}},"retry":null})";
  std::string main;
  std::size_t decoded = 0;
  for (std::size_t n = 0;; ++n) {
    std::string next(words[n % std::size(words)]);
    if (n % 32 == 31) {
      char link[128];
      std::snprintf(link, sizeof link, "[Seite %zu](/page/%064zx) ", n, n * 2654435761u);
      next = link;
    }
    const std::size_t size = boost::json::parse("\"" + next + "\"").as_string().size();
    if (head.size() + main.size() + next.size() + tail.size() > lineBytes) break;
    if (decoded + size > mainBytes) break;
    main += next;
    decoded += size;
  }
  return head + main + tail;
}

const std::string& document() {
  static const std::string line = pageDocument();
  return line;
}

void decodePage(benchmark::State& state) {
  const std::string& line = document();
  const auto check = decodeReaderPage(line);
  if (!check) {
    state.SkipWithError("the bench document does not decode");
    return;
  }
  state.counters["links"] = static_cast<double>(check->Links.size());
  state.counters["text_bytes"] = static_cast<double>(check->Text.size());
  state.counters["line_bytes"] = static_cast<double>(line.size());
  for (auto _ : state) {
    auto page = decodeReaderPage(line);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void plainParse(benchmark::State& state) {
  const std::string& line = document();
  for (auto _ : state) {
    auto value = boost::json::parse(line);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

}  // namespace

BENCHMARK(decodePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainParse)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
