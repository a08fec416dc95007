#pragma once
// The open files, sockets and other handles of the test's own process, for
// tests that open many connections and must see all of them closed again.
#include <cstddef>

namespace player {

// How many the process holds now (POSIX: file descriptors; Windows: kernel
// handles of every kind, so only a comparison at rest says something).
std::size_t openHandleCount();
// Room for at least this many open files; false when the system refuses.
// (Windows sets no such limit on sockets.)
bool raiseOpenFileLimit(std::size_t wanted);

}  // namespace player
