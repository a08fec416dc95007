// One whole reader exchange, as the player makes it for every page: a TCP
// connection, the SSH handshake, a throw-away key, the request and the
// answer, against the demo reader running in this process on loopback.
// The CPU column is the fetching thread's own time; the server's threads
// are not in it.
//
// Beside it, the floor: the cryptography one fetch cannot do without on the
// client's side for the exchange it negotiates (ecdh-sha2-nistp384 with an
// Ed25519 host key, AES-128-GCM, the Ed25519 login), each step made by the
// same calls of the linked OpenSSL as the SSH library makes it, so that the
// floor follows the library the fetch really runs on. The goal: a fetch costs
// at most 1.5 times its floor. The key exchange alone is measured beside it
// (p384Exchange), as its share of the floor.
//
// Run it on a quiet core, e.g. taskset -c 3 build/default/bench/fetch_bench:
// a fetch that wakes up on another core than the one it slept on pays for
// the move.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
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
struct kdfContextFree {
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};
struct paramsFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct paramBuilderFree {
  void operator()(OSSL_PARAM_BLD* builder) const { OSSL_PARAM_BLD_free(builder); }
};
using pkey = std::unique_ptr<EVP_PKEY, pkeyFree>;
using pkeyContext = std::unique_ptr<EVP_PKEY_CTX, pkeyContextFree>;
using digestContext = std::unique_ptr<EVP_MD_CTX, digestContextFree>;
using cipherContext = std::unique_ptr<EVP_CIPHER_CTX, cipherContextFree>;
using kdfContext = std::unique_ptr<EVP_KDF_CTX, kdfContextFree>;
using params = std::unique_ptr<OSSL_PARAM, paramsFree>;
using paramBuilder = std::unique_ptr<OSSL_PARAM_BLD, paramBuilderFree>;
using bytes = std::vector<unsigned char>;

// Sizes of one exchange: the exchange hash's input (both identification
// lines, both KEXINIT payloads, the host key, both ECDH points and the
// secret), the login request the client signs, and the packets each way
// after the key exchange (the answer of a small page included).
constexpr std::size_t exchangeHashInput = 2400;
constexpr std::size_t signedLoginRequest = 200;
constexpr std::size_t packetsEachWay = 8;
constexpr std::size_t sentBytes = 1500;
constexpr std::size_t receivedBytes = 4500;
constexpr std::size_t ed25519KeyBytes = 32;

// The key is kept as raw bytes between the steps, as the SSH library keeps
// Ed25519 keys; each signature or check builds its OpenSSL key anew.
struct rawEd25519 {
  bytes privateKey = bytes(ed25519KeyBytes);
  bytes publicKey = bytes(ed25519KeyBytes);
};

bool generateEd25519(rawEd25519& raw) {
  const pkeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* made = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
    return false;
  const pkey key(made);
  std::size_t privateLength = raw.privateKey.size();
  std::size_t publicLength = raw.publicKey.size();
  return EVP_PKEY_get_raw_private_key(key.get(), raw.privateKey.data(), &privateLength) == 1 &&
         EVP_PKEY_get_raw_public_key(key.get(), raw.publicKey.data(), &publicLength) == 1;
}

bool signEd25519(const rawEd25519& raw, const bytes& data, bytes& signature) {
  const pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.privateKey.data(), raw.privateKey.size()));
  const digestContext context(EVP_MD_CTX_new());
  std::size_t length = 64;
  signature.resize(length);
  return key && context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) == 1;
}

bool verifyEd25519(const bytes& publicKey, const bytes& data, const bytes& signature) {
  const pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  const digestContext context(EVP_MD_CTX_new());
  return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

// The encoded public point of a P-384 key, as it goes into the ECDH message.
bool publicPoint(EVP_PKEY* key, bytes& point) {
  OSSL_PARAM* exported = nullptr;
  if (EVP_PKEY_todata(key, EVP_PKEY_PUBLIC_KEY, &exported) != 1) return false;
  const params owned(exported);
  const OSSL_PARAM* found = OSSL_PARAM_locate_const(exported, OSSL_PKEY_PARAM_PUB_KEY);
  const void* data = nullptr;
  std::size_t length = 0;
  if (found == nullptr || OSSL_PARAM_get_octet_string_ptr(found, &data, &length) != 1) return false;
  const auto* begin = static_cast<const unsigned char*>(data);
  point.assign(begin, begin + length);
  return true;
}

// The peer's key from its encoded point and the curve's name.
pkey peerKey(const bytes& point) {
  const paramBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1 ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-384", 0) != 1)
    return nullptr;
  const params built(OSSL_PARAM_BLD_to_param(builder.get()));
  const pkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!built || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, built.get()) != 1)
    return nullptr;
  return pkey(key);
}

// ecdh-sha2-nistp384 on the client's side: its key pair and encoded point,
// the server's point taken in and checked, the shared secret.
bool p384KeyExchange(const bytes& serverPoint) {
  const pkey own(EVP_EC_gen("P-384"));
  bytes point;
  if (!own || !publicPoint(own.get(), point)) return false;
  const pkey peer = peerKey(serverPoint);
  const pkeyContext derive(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
  std::size_t secretLength = 0;
  if (!peer || !derive || EVP_PKEY_derive_init(derive.get()) != 1 ||
      EVP_PKEY_derive_set_peer(derive.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(derive.get(), nullptr, &secretLength) != 1)
    return false;
  bytes secret(secretLength);
  return EVP_PKEY_derive(derive.get(), secret.data(), &secretLength) == 1;
}

bool sha384(const bytes& data, bytes& digest) {
  const digestContext context(EVP_MD_CTX_new());
  unsigned int length = 0;
  digest.resize(EVP_MAX_MD_SIZE);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha384(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
    return false;
  digest.resize(length);
  return true;
}

// One session key: SSHKDF with SHA-384, a fresh context and parameters each
// time, as the SSH library derives the six of them.
bool sessionKey(const bytes& secret, const bytes& exchangeHash, char letter, std::size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SSHKDF", nullptr);
  const kdfContext context(EVP_KDF_CTX_new(kdf));
  EVP_KDF_free(kdf);
  const paramBuilder builder(OSSL_PARAM_BLD_new());
  const char type[2] = {letter, 0};
  if (!context || !builder ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_KDF_PARAM_DIGEST, "SHA384", 6) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_KDF_PARAM_KEY, secret.data(), secret.size()) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_KDF_PARAM_SSHKDF_XCGHASH, exchangeHash.data(),
                                       exchangeHash.size()) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_KDF_PARAM_SSHKDF_SESSION_ID, exchangeHash.data(),
                                       exchangeHash.size()) != 1 ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_KDF_PARAM_SSHKDF_TYPE, type, 1) != 1)
    return false;
  const params built(OSSL_PARAM_BLD_to_param(builder.get()));
  bytes key(length);
  return built && EVP_KDF_derive(context.get(), key.data(), key.size(), built.get()) == 1;
}

// The IVs and keys of both directions; AES-GCM needs no integrity keys, for
// which the library asks with a length of zero.
bool sessionKeys(const bytes& secret, const bytes& exchangeHash) {
  constexpr std::size_t ivBytes = 48;
  constexpr std::size_t keyBytes = 16;
  return sessionKey(secret, exchangeHash, 'A', ivBytes) && sessionKey(secret, exchangeHash, 'B', ivBytes) &&
         sessionKey(secret, exchangeHash, 'C', keyBytes) && sessionKey(secret, exchangeHash, 'D', keyBytes) &&
         sessionKey(secret, exchangeHash, 'E', 0) && sessionKey(secret, exchangeHash, 'F', 0);
}

// AES-128-GCM as the SSH library runs it: one context per direction, set up
// once, then for each packet the next IV, the length field as associated
// data, the rest encrypted or decrypted, and the tag.
constexpr int lengthField = 4;
constexpr int tagBytes = 16;

cipherContext gcmContext(bool encrypt) {
  cipherContext context(EVP_CIPHER_CTX_new());
  std::array<unsigned char, 12> iv{};
  const std::array<unsigned char, 16> key{};
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, key.data(), iv.data(), encrypt) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IV_FIXED, -1, iv.data()) != 1)
    return nullptr;
  return context;
}

// Each packet: the length field, the encrypted rest, the tag.
bool sealPackets(std::size_t packets, std::size_t bytesInAll, std::vector<bytes>& sealed) {
  const cipherContext context = gcmContext(true);
  if (!context) return false;
  const bytes plain(bytesInAll / packets);
  sealed.assign(packets, bytes(plain.size() + tagBytes));
  for (bytes& packet : sealed) {
    int length = 0;
    unsigned char last = 0;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_IV_GEN, 1, &last) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, plain.data(), lengthField) != 1 ||
        EVP_EncryptUpdate(context.get(), packet.data() + lengthField, &length, plain.data() + lengthField,
                          static_cast<int>(plain.size()) - lengthField) != 1 ||
        EVP_EncryptFinal_ex(context.get(), nullptr, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagBytes, packet.data() + plain.size()) != 1)
      return false;
  }
  return true;
}

bool openPackets(const std::vector<bytes>& sealed) {
  const cipherContext context = gcmContext(false);
  if (!context) return false;
  for (const bytes& packet : sealed) {
    const std::size_t encrypted = packet.size() - tagBytes - lengthField;
    bytes plain(encrypted);
    int length = 0;
    unsigned char last = 0;
    bytes tag(packet.end() - tagBytes, packet.end());
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_IV_GEN, 1, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, tag.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, packet.data(), lengthField) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &length, packet.data() + lengthField,
                          static_cast<int>(encrypted)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), nullptr, &length) != 1)
      return false;
  }
  return true;
}

// The server's half, made once: its ECDH point and its host key's signature
// over an exchange hash, and its packets of the answer.
struct serverSide {
  bytes point;
  rawEd25519 hostKey;
  bytes exchangeHash = bytes(48, 7);
  bytes signature;
  std::vector<bytes> answer;
  serverSide() {
    const pkey ecdh(EVP_EC_gen("P-384"));
    if (!ecdh || !publicPoint(ecdh.get(), point) || !generateEd25519(hostKey) ||
        !signEd25519(hostKey, exchangeHash, signature) || !sealPackets(packetsEachWay, receivedBytes, answer))
      std::abort();
  }
};

bool clientCryptography(const serverSide& server) {
  rawEd25519 login;
  if (!generateEd25519(login) || !p384KeyExchange(server.point)) return false;
  bytes exchangeHash;
  if (!sha384(bytes(exchangeHashInput, 1), exchangeHash)) return false;
  if (!sessionKeys(bytes(52, 3), exchangeHash)) return false;
  if (!verifyEd25519(server.hostKey.publicKey, server.exchangeHash, server.signature)) return false;
  bytes loginSignature;
  if (!signEd25519(login, bytes(signedLoginRequest, 2), loginSignature)) return false;
  std::vector<bytes> request;
  return sealPackets(packetsEachWay, sentBytes, request) && openPackets(server.answer);
}

const serverSide& server() {
  static const serverSide side;
  return side;
}

void cryptoFloor(benchmark::State& state) {
  for (auto _ : state) {
    if (!clientCryptography(server())) state.SkipWithError("OpenSSL refused a step");
  }
}
BENCHMARK(cryptoFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

void p384Exchange(benchmark::State& state) {
  for (auto _ : state) {
    if (!p384KeyExchange(server().point)) state.SkipWithError("OpenSSL refused a step");
  }
}
BENCHMARK(p384Exchange)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console table, and at its end the ratio of each fetch's CPU time to
// the floor's and the key exchange's share of the floor (medians of the
// interleaved repetitions).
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
    const auto named = [this](std::string_view name) {
      return std::find_if(medians_.begin(), medians_.end(), [name](const auto& median) { return median.first == name; });
    };
    const auto floor = named("cryptoFloor");
    if (floor == medians_.end()) return;
    for (const auto& [name, cpu] : medians_) {
      if (!name.starts_with("fetchPath")) continue;
      const double ratio = cpu / floor->second;
      std::printf("%-28s %.2fx the floor's CPU time (goal <= 1.5: %s)\n", name.c_str(), ratio,
                  ratio <= 1.5 ? "met" : "MISSED");
    }
    if (const auto exchange = named("p384Exchange"); exchange != medians_.end()) {
      std::printf("%-28s %.0f %% of the floor's CPU time\n", "ecdh-sha2-nistp384", 100 * exchange->second / floor->second);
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
