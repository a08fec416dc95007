#include "start/crypto_memory.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace player {

namespace {

bool installed = false;

void* allocate(std::size_t size, const char*, int) { return std::malloc(size); }

void release(void* block, const char*, int) {
  if (block == nullptr) return;
  OPENSSL_cleanse(block, allocationSize(block));
  std::free(block);
}

// A fresh block and the old one wiped: realloc would free the old bytes
// as they stand.
void* reallocate(void* block, std::size_t size, const char* file, int line) {
  if (block == nullptr) return allocate(size, file, line);
  if (size == 0) {
    release(block, file, line);
    return nullptr;
  }
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(size, allocationSize(block)));
  release(block, file, line);
  return moved;
}

}  // namespace

extern "C" void playerInstallWipingCryptoMemory() {
  // Refused once OpenSSL has allocated anything, since blocks already out
  // would reach a different release function.
  installed = CRYPTO_set_mem_functions(allocate, reallocate, release) == 1;
}

bool cryptoMemoryWipedOnRelease() { return installed; }

}  // namespace player
