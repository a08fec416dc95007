// OpenSSL's allocations go through the wiping allocator in every program
// that links the reader, and resizing a block keeps what it held.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

#include "start/crypto_memory.h"

using namespace player;

namespace {

TEST(CryptoMemory, IsWipedOnReleaseFromTheStart) { EXPECT_TRUE(cryptoMemoryWipedOnRelease()); }

TEST(CryptoMemory, ResizingKeepsTheBytesThatStillFit) {
  // Growing far past the block, then shrinking below the first size.
  const std::vector<std::size_t> sizes{100, 100000, 40, 41, 1};
  auto* block = static_cast<unsigned char*>(OPENSSL_realloc(nullptr, sizes.front()));
  ASSERT_NE(block, nullptr);
  std::iota(block, block + sizes.front(), static_cast<unsigned char>(7));
  std::size_t held = sizes.front();
  for (const std::size_t size : sizes) {
    block = static_cast<unsigned char*>(OPENSSL_realloc(block, size));
    ASSERT_NE(block, nullptr) << size;
    for (std::size_t i = 0; i < std::min(held, size); ++i) {
      ASSERT_EQ(block[i], static_cast<unsigned char>(7 + i)) << size;
    }
    std::iota(block, block + size, static_cast<unsigned char>(7));
    held = size;
  }
  EXPECT_EQ(OPENSSL_realloc(block, 0), nullptr);
}

}  // namespace
