#include "ground/build_constants.h"

#ifdef PLAYER_TEST_ENDPOINT_VARIABLE
// Only in the test build of the program: tests start their readers on ports
// they pick, so the endpoint may come from the environment there, and so may
// a shorter fetch deadline, so that a test of a stalling reader need not wait
// half a minute.
#include <charconv>
#include <cstdlib>
#include <string_view>
#endif

namespace player {

#ifdef PLAYER_TEST_ENDPOINT_VARIABLE
namespace {
std::string_view testEndpoint() {
  const char* given = std::getenv(PLAYER_TEST_ENDPOINT_VARIABLE);
  return given != nullptr ? std::string_view(given) : std::string_view(PLAYER_READER_ENDPOINT);
}

std::chrono::milliseconds testFetchDeadline() {
  const char* given = std::getenv(PLAYER_TEST_DEADLINE_VARIABLE);
  if (given == nullptr) return std::chrono::seconds(30);
  const std::string_view text(given);
  unsigned milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error != std::errc() || end != text.data() + text.size() || milliseconds == 0) return std::chrono::seconds(30);
  return std::chrono::milliseconds(milliseconds);
}
}  // namespace

const std::string_view ReaderEndpoint = testEndpoint();
const std::chrono::milliseconds readerFetchDeadline = testFetchDeadline();
#else
const std::string_view ReaderEndpoint = PLAYER_READER_ENDPOINT;
const std::chrono::milliseconds readerFetchDeadline = std::chrono::seconds(30);
#endif
const std::string_view pinnedHostKey = PLAYER_PINNED_HOST_KEY;
const std::string_view playerVersion = PLAYER_VERSION_LABEL;

}  // namespace player
