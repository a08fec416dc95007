// One whole reader exchange, as the player makes it for every page: a TCP
// connection, the SSH handshake, a throw-away key, the request and the
// answer, against the demo reader running in this process on loopback.
// The CPU column is the fetching thread's own time; the server's threads
// are not in it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "demo-reader/demo_site.h"
#include "reader/fetch_page.h"

namespace {

struct demoReader {
  demoReader() {
    ssh_key key = nullptr;
    ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key);
    char* text = nullptr;
    ssh_pki_export_pubkey_base64(key, &text);
    pinned = text;
    ssh_string_free_char(text);
    std::vector<sshKey> keys;
    keys.emplace_back(key);
    auto started = readerServer::start("127.0.0.1", 0, std::move(keys), demoReaderBehaviour());
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().message.c_str());
      std::abort();
    }
    server = std::move(*started);
  }
  fetchSettings settings() const {
    return {"127.0.0.1:" + std::to_string(server->port()), pinned, std::chrono::seconds(30)};
  }
  std::string pinned;
  std::unique_ptr<readerServer> server;
};

void fetchPath(benchmark::State& state, const char* path) {
  static const demoReader reader;
  const fetchSettings settings = reader.settings();
  for (auto _ : state) {
    const pageResult page = fetchPageWith(path, settings);
    if (!page) state.SkipWithError(errorMessage(page.error()).c_str());
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK_CAPTURE(fetchPath, overview, "/")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetchPath, search, "/search?q=quendelbart")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
