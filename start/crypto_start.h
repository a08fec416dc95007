#pragma once

namespace player {

// OpenSSL takes nothing from outside the program: no configuration file (the
// openssl.cnf of its compiled-in folder, or whatever OPENSSL_CONF names, which
// could switch algorithms off or load an engine library) and no processor
// flags from OPENSSL_ia32cap (which can claim instructions the processor
// lacks). OpenSSL settles both at its first initialisation, so that is made
// by the platform's start-up hook (crypto_memory_*.cpp), right after the
// wiping allocator is in place and before any library uses OpenSSL.

// Called once by that hook.
extern "C" void playerStartCryptoAlone();

}  // namespace player
