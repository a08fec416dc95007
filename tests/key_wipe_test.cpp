// The throw-away login key of a fetch must not outlive it anywhere in the
// process's memory. The reader server learns the key's public half at login;
// the test then reads every writable mapping of its own process and tries
// each 32 bytes that look random as an Ed25519 seed: one that derives that
// public half is the private key, still there, in use or in freed memory.
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ground/base64.h"
#include "start/crypto_memory.h"
#include "tests/support/own_memory.h"
#include "tests/support/reader_servers.h"

using namespace player;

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
constexpr std::size_t largestScannedMapping = std::size_t{1} << 30;

// How often the process's writable memory holds the private key of the
// public half. Not instrumented: the sanitizers would make the scan take
// minutes.
__attribute__((no_sanitize_address, no_sanitize_undefined)) int privateKeyCopies(const publicKey& wanted) {
  constexpr std::size_t chunkBytes = 1 << 20;
  // An area of its own, left out of the scan, and given back afterwards so
  // that what it read goes with it.
  scratchArea chunk(chunkBytes);
  if (chunk.data() == nullptr) return -1;

  int copies = 0;
  for (const auto& [low, high] : writableRegions(largestScannedMapping, chunk.data())) {
    // Chunks overlap by 31 bytes, so that no candidate is split.
    for (std::uintptr_t start = low; start + 32 <= high; start += chunkBytes - 32) {
      const std::size_t wantedBytes = std::min<std::uintptr_t>(chunkBytes, high - start);
      const std::size_t got = chunk.readFrom(start, wantedBytes);
      if (got < 32) continue;  // unreadable: a guard page or a mapping gone meanwhile
      // Eight-byte steps: every heap block and stack slot starts on one.
      for (std::size_t at = 0; at + 32 <= got; at += 8) {
        if (looksRandom(chunk.data() + at) && derives(chunk.data() + at, wanted)) ++copies;
      }
      if (got < wantedBytes) break;
    }
  }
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
  answering.answer = scriptedAnswer(cleanAnswer(pageLine("Seite")));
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
