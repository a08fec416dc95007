#include "reader/crypto_start.h"

#include <openssl/crypto.h>

#include "reader/hidden_environment.h"

namespace {

bool started = false;

}  // namespace

extern "C" void playerStartCryptoAlone() {
  // The processor flags are read once, during this first initialisation.
  const hiddenEnvironmentVariable processorFlags("OPENSSL_ia32cap");
  started = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}

bool cryptoStartedAlone() { return started; }
