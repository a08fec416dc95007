#pragma once
// The system's limit on the descriptors a process may hold open, which
// bounds the connections the local server can take.
#include <cstddef>
#include <optional>

namespace player {

// Raises the soft limit to the hard one, where the system has such limits,
// and tells how many descriptors the process may hold now; nothing where
// the system sets no such limit on sockets (Windows).
std::optional<std::size_t> raiseDescriptorLimit();

}  // namespace player
