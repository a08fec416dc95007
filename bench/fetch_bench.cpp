// One whole reader exchange, as the player makes it for every page: a TCP
// connection, the SSH handshake, a throw-away key, the request and the
// answer, against the demo reader running in this process on loopback.
// The CPU column is the fetching thread's own time; the server's threads
// are not in it.
//
// Beside it, the floor: the cryptography one fetch cannot do without on the
// client's side for the exchange it negotiates (ecdh-sha2-nistp384 with an
// Ed25519 host key, AES-128-GCM, the Ed25519 login). The goal: a fetch
// costs at most 1.5 times its floor.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demo-reader/demo_site.h"
#include "exchange/fetch_page.h"

using namespace player;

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

struct pkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct pkeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct digestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct cipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using pkey = std::unique_ptr<EVP_PKEY, pkeyFree>;
using pkeyContext = std::unique_ptr<EVP_PKEY_CTX, pkeyContextFree>;
using digestContext = std::unique_ptr<EVP_MD_CTX, digestContextFree>;
using cipherContext = std::unique_ptr<EVP_CIPHER_CTX, cipherContextFree>;

// Sizes of one exchange: the exchange hash's input (both identification
// lines, both KEXINIT payloads, the host key, both ECDH points and the
// secret), the login request the client signs, and the bytes of the few
// packets each way (the answer of a small page included).
constexpr std::size_t exchangeHashInput = 2400;
constexpr std::size_t signedLoginRequest = 200;
constexpr std::size_t sentBytes = 1500;
constexpr std::size_t receivedBytes = 4500;

bool sign(EVP_PKEY* key, const std::vector<unsigned char>& data, std::vector<unsigned char>& signature) {
  const digestContext context(EVP_MD_CTX_new());
  std::size_t length = 64;
  signature.resize(length);
  return context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) == 1 &&
         EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) == 1;
}

bool verify(EVP_PKEY* key, const std::vector<unsigned char>& data, const std::vector<unsigned char>& signature) {
  const digestContext context(EVP_MD_CTX_new());
  return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

bool sha384(const std::vector<unsigned char>& data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  return EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha384(), nullptr) == 1;
}

bool aes128Gcm(bool encrypt, std::size_t bytes) {
  const cipherContext context(EVP_CIPHER_CTX_new());
  const std::array<unsigned char, 16> key{};
  const std::array<unsigned char, 12> iv{};
  std::vector<unsigned char> in(bytes), out(bytes + 16);
  int length = 0;
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, key.data(), iv.data(), encrypt) != 1)
    return false;
  return EVP_CipherUpdate(context.get(), out.data(), &length, in.data(), static_cast<int>(in.size())) == 1;
}

// The server's half, made once: its ECDH key pair and its host key's
// signature over an exchange hash.
struct serverSide {
  pkey ecdh{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")};
  pkey hostKey{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")};
  std::vector<unsigned char> exchangeHash = std::vector<unsigned char>(48, 7);
  std::vector<unsigned char> signature;
  serverSide() { sign(hostKey.get(), exchangeHash, signature); }
};

bool clientCryptography(const serverSide& server) {
  const pkey ecdh(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
  if (!ecdh) return false;
  const pkeyContext derive(EVP_PKEY_CTX_new(ecdh.get(), nullptr));
  std::array<unsigned char, 64> secret{};
  std::size_t secretLength = secret.size();
  if (!derive || EVP_PKEY_derive_init(derive.get()) != 1 ||
      // The SSH library takes the server's point as it comes (the exchange
      // hash is signed by the host key); a full check of it here would
      // double the cost of the step.
      EVP_PKEY_derive_set_peer_ex(derive.get(), server.ecdh.get(), 0) != 1 ||
      EVP_PKEY_derive(derive.get(), secret.data(), &secretLength) != 1)
    return false;
  if (!sha384(std::vector<unsigned char>(exchangeHashInput, 1))) return false;
  if (!verify(server.hostKey.get(), server.exchangeHash, server.signature)) return false;
  const pkey login(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  std::vector<unsigned char> loginSignature;
  if (!login || !sign(login.get(), std::vector<unsigned char>(signedLoginRequest, 2), loginSignature)) return false;
  return aes128Gcm(true, sentBytes) && aes128Gcm(false, receivedBytes);
}

void cryptoFloor(benchmark::State& state) {
  static const serverSide server;
  for (auto _ : state) {
    if (!clientCryptography(server)) state.SkipWithError("OpenSSL refused a step");
  }
}
BENCHMARK(cryptoFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console table, and at its end the ratio of each fetch's CPU time to
// the floor's (medians of the interleaved repetitions).
class ratioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") medians_.emplace_back(run.run_name.function_name + run.run_name.args, run.GetAdjustedCPUTime());
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto floor = std::find_if(medians_.begin(), medians_.end(),
                                    [](const auto& median) { return median.first == "cryptoFloor"; });
    if (floor == medians_.end()) return;
    for (const auto& [name, cpu] : medians_) {
      if (name == floor->first) continue;
      const double ratio = cpu / floor->second;
      std::printf("%-28s %.2fx the floor's CPU time (goal <= 1.5: %s)\n", name.c_str(), ratio,
                  ratio <= 1.5 ? "met" : "MISSED");
    }
  }

 private:
  std::vector<std::pair<std::string, double>> medians_;
};

}  // namespace

// Interleaved repetitions by default, so that the fetch and its floor meet
// the same machine; flags given on the command line come after these and win.
int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleaved = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=9";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  arguments.insert(arguments.begin() + 1, {interleaved.data(), repetitions.data(), aggregates.data()});
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  ratioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
