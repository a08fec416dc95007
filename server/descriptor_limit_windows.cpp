#include "server/descriptor_limit.h"

namespace player {

// Sockets are kernel handles, of which a process may hold millions.
std::optional<std::size_t> raiseDescriptorLimit() { return std::nullopt; }

}  // namespace player
