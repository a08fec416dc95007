#include "reader/build_constants.h"

#ifdef PLAYER_TEST_ENDPOINT_VARIABLE
// Only in the test build of the program: tests start their readers on ports
// they pick, so the endpoint may come from the environment there.
#include <cstdlib>

namespace {
std::string_view testEndpoint() {
  const char* given = std::getenv(PLAYER_TEST_ENDPOINT_VARIABLE);
  return given != nullptr ? std::string_view(given) : std::string_view(PLAYER_READER_ENDPOINT);
}
}  // namespace

const std::string_view ReaderEndpoint = testEndpoint();
#else
const std::string_view ReaderEndpoint = PLAYER_READER_ENDPOINT;
#endif
const std::string_view pinnedHostKey = PLAYER_PINNED_HOST_KEY;
const std::string_view playerVersion = PLAYER_VERSION_LABEL;
