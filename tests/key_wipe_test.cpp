// The throw-away login key of a fetch must not outlive it anywhere in the
// process's memory. The reader server learns the key's public half at login;
// the test then reads every writable mapping of its own process and tries
// each 32 bytes that look random as an Ed25519 seed: one that derives that
// public half is the private key, still there, in use or in freed memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "reader/base64.h"
#include "reader/crypto_memory.h"
#include "tests/support/reader_servers.h"

namespace {

using namespace std::chrono_literals;
using publicKey = std::array<unsigned char, 32>;

// The last 32 bytes of an ssh-ed25519 key's wire form.
std::optional<publicKey> publicHalf(ssh_key key) {
  const auto wire = decodeBase64(pinnedText(key), base64Form::strict);
  if (!wire || wire->size() < 32) return std::nullopt;
  publicKey half{};
  std::memcpy(half.data(), wire->data() + wire->size() - 32, 32);
  return half;
}

bool derives(const unsigned char* seed, const publicKey& wanted) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
  if (key == nullptr) return false;
  publicKey derived{};
  std::size_t size = derived.size();
  const bool same = EVP_PKEY_get_raw_public_key(key, derived.data(), &size) == 1 && size == derived.size() &&
                    derived == wanted;
  EVP_PKEY_free(key);
  return same;
}

// Key material is uniformly random; text, pointers, lengths and most other
// data are not, and are passed over before the costly derivation. Zero bytes
// go first, as they rule out most of memory at once.
__attribute__((no_sanitize_address, no_sanitize_undefined)) bool looksRandom(const unsigned char* bytes) {
  int zeros = 0;
  for (int i = 0; i < 32; ++i) zeros += bytes[i] == 0 ? 1 : 0;
  if (zeros > 3) return false;
  std::array<bool, 256> seen{};
  int distinct = 0;
  for (int i = 0; i < 32; ++i) {
    if (!seen[bytes[i]]) ++distinct;
    seen[bytes[i]] = true;
  }
  return distinct >= 24;
}

// Mappings larger than this are sanitizer shadow or reserved address space,
// not memory the program wrote.
constexpr unsigned long largestScannedMapping = 1ul << 30;

// How often the process's writable memory holds the private key of the
// public half. Not instrumented: the sanitizers would make the scan take
// minutes.
__attribute__((no_sanitize_address, no_sanitize_undefined)) int privateKeyCopies(const publicKey& wanted) {
  constexpr std::size_t chunkBytes = 1 << 20;
  // A mapping of its own, left out of the scan, and unmapped afterwards so
  // that what it read goes with it.
  void* mapped = mmap(nullptr, chunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return -1;
  auto* chunk = static_cast<unsigned char*>(mapped);
  const auto chunkStart = reinterpret_cast<unsigned long>(chunk);

  std::vector<std::pair<unsigned long, unsigned long>> regions;
  {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      unsigned long low = 0;
      unsigned long high = 0;
      char permissions[5] = {};
      if (std::sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, permissions) != 3) continue;
      if (permissions[0] != 'r' || permissions[1] != 'w') continue;
      if (line.find("[vvar") != std::string::npos || high - low > largestScannedMapping) continue;
      if (low <= chunkStart && chunkStart < high) continue;
      regions.emplace_back(low, high);
    }
  }

  int copies = 0;
  const int memory = open("/proc/self/mem", O_RDONLY);
  for (const auto& [low, high] : regions) {
    // Chunks overlap by 31 bytes, so that no candidate is split.
    for (unsigned long start = low; start + 32 <= high; start += chunkBytes - 32) {
      const std::size_t wantedBytes = std::min<unsigned long>(chunkBytes, high - start);
      const ssize_t got = pread(memory, chunk, wantedBytes, static_cast<off_t>(start));
      if (got < 32) continue;  // unreadable: a guard page or a mapping gone meanwhile
      // Eight-byte steps: every heap block and stack slot starts on one.
      for (std::size_t at = 0; at + 32 <= static_cast<std::size_t>(got); at += 8) {
        if (looksRandom(chunk + at) && derives(chunk + at, wanted)) ++copies;
      }
      if (static_cast<std::size_t>(got) < wantedBytes) break;
    }
  }
  close(memory);
  munmap(mapped, chunkBytes);
  return copies;
}

// A reader that reports the public half of each key that logs in.
class keyWatchingReader {
 public:
  explicit keyWatchingReader(readerServerBehaviour behaviour) {
    behaviour.loggedIn = [this](ssh_key key) {
      const std::lock_guard lock(mutex_);
      loginKey_ = publicHalf(key);
    };
    std::vector<sshKey> keys;
    keys.push_back(freshHostKey());
    reader_ = startReader(std::move(keys), std::move(behaviour));
  }

  fetchSettings settings(std::chrono::milliseconds deadline) const { return reader_.settings(deadline); }
  // Breaks every open connection, so that a fetch waiting for its answer ends.
  void stop() { reader_.server->stop(); }
  std::optional<publicKey> loginKey() {
    const std::lock_guard lock(mutex_);
    return loginKey_;
  }

 private:
  std::mutex mutex_;
  std::optional<publicKey> loginKey_;
  runningReader reader_;
};

void expectWiped(const publicKey& key) { EXPECT_EQ(privateKeyCopies(key), 0); }

TEST(KeyWipe, TheScanSeesALiveKeyAndItsWipe) {
  // Without it, OpenSSL's freed export of every new key would be found.
  ASSERT_TRUE(cryptoMemoryWipedOnRelease());
  ssh_key generated = nullptr;
  ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &generated), SSH_OK);
  sshKey key(generated);
  const auto half = publicHalf(key.get());
  ASSERT_TRUE(half);
  EXPECT_GE(privateKeyCopies(*half), 1);
  key.reset();
  expectWiped(*half);
}

TEST(KeyWipe, TheLoginKeyIsGoneAfterAPageAndAfterAFailure) {
  readerServerBehaviour answering;
  answering.answer = scriptedAnswer({sendLine(pageLine("Seite")), exitWith(0), endOfFile(), closeChannel()});
  readerServerBehaviour dying;
  dying.answer = scriptedAnswer({sendBytes(R"({"tivra":1,"sta)"), flushOutput(), closeChannel()});

  for (auto* behaviour : {&answering, &dying}) {
    keyWatchingReader reader(*behaviour);
    const pageResult fetched = fetchPageWith("/", reader.settings(10s));
    EXPECT_EQ(fetched.has_value(), behaviour == &answering);
    const auto loginKey = reader.loginKey();
    ASSERT_TRUE(loginKey) << "the fetch did not log in";
    expectWiped(*loginKey);
  }
}

TEST(KeyWipe, TheLoginKeyLivesDuringAStalledFetchAndGoesWithIt) {
  // The reader never answers; the fetch waits until the test breaks the
  // connection, however long the scan takes on a slow machine.
  keyWatchingReader reader{readerServerBehaviour{}};
  auto fetched = std::async(std::launch::async, [&] { return fetchPageWith("/", reader.settings(120s)); });

  std::optional<publicKey> loginKey;
  for (int tries = 0; tries < 2000 && !loginKey; ++tries) {
    std::this_thread::sleep_for(10ms);
    loginKey = reader.loginKey();
  }
  ASSERT_TRUE(loginKey) << "the fetch did not log in";
  // While the fetch waits for its answer, the scan must see its key: the
  // check below would otherwise prove nothing.
  EXPECT_GE(privateKeyCopies(*loginKey), 1);

  reader.stop();
  EXPECT_FALSE(fetched.get().has_value());
  expectWiped(*loginKey);
}

}  // namespace
