#include <malloc.h>

#include "start/crypto_memory.h"
#include "start/crypto_start.h"

namespace player {

std::size_t allocationSize(void* block) { return malloc_usable_size(block); }

namespace {
// An executable's pre-initialisers run before the constructors of every
// shared library it loads, so before libssh's allocates through OpenSSL, and
// before libcrypto's own looks at the processor.
void installBeforeLibraries(int, char**, char**) {
  playerInstallWipingCryptoMemory();
  playerStartCryptoAlone();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const installHook)(int, char**, char**) =
    installBeforeLibraries;
}  // namespace

}  // namespace player
