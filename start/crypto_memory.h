#pragma once
// OpenSSL copies key material into blocks of its own and frees some of them
// without wiping: OpenSSL 3.0 exports a key into a parameter block whenever
// the raw private key is read back, as libssh does for every key it makes.
// So every block OpenSSL allocates is overwritten with zeros when released,
// and no key outlives its use in freed memory.
//
// The wiping must be in place before OpenSSL's first allocation, which
// libssh makes while it loads. Each platform file therefore installs it
// before any library starts up; linking player_reader links it in.
#include <cstddef>

namespace player {

// Whether this process's OpenSSL allocations are wiped on release.
bool cryptoMemoryWipedOnRelease();

// The usable size of a block from malloc, which may exceed what was asked
// for; the platform's allocator knows it.
std::size_t allocationSize(void* block);

// Called once by the platform's start-up hook, before any library starts up.
extern "C" void playerInstallWipingCryptoMemory();

}  // namespace player
