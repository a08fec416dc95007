// The page rendered from a record of the largest size a reader answer can
// give (half a mebibyte of text, 64 links of 180 characters): German prose
// with few characters to escape, and a text that is one third markup.
#include <benchmark/benchmark.h>

#include <string>

#include "html/page_template.h"

using namespace player;

namespace {

constexpr std::size_t textBytes = 524288;

screenData largestPage(std::string_view piece) {
  screenData data;
  data.page.Title = "Gästebuch";
  while (data.page.Text.size() < textBytes) data.page.Text += piece;
  data.page.Links.assign(64, readerLink{std::string(180, 'z'), "/page/" + std::string(64, 'a')});
  data.Address = "ssh://127.0.0.1:4242/guestbook";
  data.Query = "Grüße aus München";
  data.Active = true;
  return data;
}

void renderPage(benchmark::State& state, std::string_view piece) {
  if (!preparePageTemplate()) {
    state.SkipWithError("the page template did not parse");
    return;
  }
  const screenData data = largestPage(piece);
  std::size_t written = 0;
  for (auto _ : state) {
    (void)pageTemplate().render(data, [&](std::string_view bytes) {
      written += bytes.size();
      return true;
    });
  }
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * textBytes));
}

}  // namespace

BENCHMARK_CAPTURE(renderPage, prose, "Die „Grüße“ aus München, schöne Straße über dem Ärger.\n")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(renderPage, markup, "<b>\"a\" & 'b'</b>+1\n")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
