#pragma once
// The SSH settings of every fetch: the user "tivra", the algorithm lists in
// the design's order, compression off, and nothing read from the user's
// machine (no configuration files, no known_hosts, no home folder lookup).
#include <libssh/libssh.h>

namespace player {

// False when the library refuses one of the settings.
bool configureReaderClient(ssh_session session);

}  // namespace player
