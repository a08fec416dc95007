#include <malloc.h>

#include "start/crypto_memory.h"
#include "start/crypto_start.h"

namespace player {

std::size_t allocationSize(void* block) { return _msize(block); }

namespace {
// The libraries are linked in statically here; the highest constructor
// priority runs before their default-priority constructors, libssh's among
// them.
[[gnu::constructor(101)]] void installBeforeLibraries() {
  playerInstallWipingCryptoMemory();
  playerStartCryptoAlone();
}
}  // namespace

}  // namespace player
