#include "start/crypto_start.h"

#include <openssl/crypto.h>

#include <cstdint>

#include "start/hidden_environment.h"

namespace player {

extern "C" void playerStartCryptoAlone() {
  // The processor flags are read once, during this first initialisation.
  const hiddenEnvironmentVariable processorFlags("OPENSSL_ia32cap");
  // Nothing is torn down at exit either: the process gives it all back, and
  // the clean-up would only cost the exit its time. The legacy tables of
  // every cipher and digest by name stay empty: every algorithm is fetched
  // from the provider by the names it carries itself, and filling them (and
  // the copy of their names that the first fetch makes) cost about 1.2
  // million instructions, 7 % of a whole page view from the command line.
  constexpr std::uint64_t options = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT |
                                    OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS;
  OPENSSL_init_crypto(options, nullptr);
}

}  // namespace player
