#include "start/crypto_start.h"

#include <openssl/crypto.h>

#include "start/hidden_environment.h"

namespace player {

extern "C" void playerStartCryptoAlone() {
  // The processor flags are read once, during this first initialisation.
  const hiddenEnvironmentVariable processorFlags("OPENSSL_ia32cap");
  // Nothing is torn down at exit either: the process gives it all back, and
  // the clean-up would only cost the exit its time.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace player
