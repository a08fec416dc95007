// The player's -get against an SSH server that is not built on libssh and
// misbehaves in one way per row: what the fetch ends with, by when, and how
// much memory and CPU time the whole process took on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <future>
#include <optional>
#include <string>

#include "tests/support/hostile_reader.h"
#include "tests/support/http_client.h"
#include "tests/support/local_url.h"
#include "tests/support/measured_run.h"
#include "tests/support/reader_faults.h"
#include "tests/support/started_player.h"

using namespace player;

namespace {

using namespace std::chrono_literals;

// The log line of a reader status ends with the player's text for its word.
constexpr auto busy = "Der öffentliche Leser ist ausgelastet. Bitte später erneut versuchen.";

// Past the deadline: the release of the connection and the process's end.
constexpr auto endSlack = 1s;
// Above what the same program takes when the fetch fails at once: the
// answer's buffer of 1 MiB, the decoded page and the SSH library's buffers.
// Under AddressSanitizer its allocator and shadow memory add their share,
// and freed blocks are not kept back (see playerEnvironment).
// What the whole program may hold at its peak, whatever the reader does.
#ifdef __SANITIZE_ADDRESS__
constexpr std::size_t readerDataAllowance = 16u << 20;
constexpr std::size_t peakLimit = 128u << 20;
#else
constexpr std::size_t readerDataAllowance = 4u << 20;
constexpr std::size_t peakLimit = 32u << 20;
#endif

// The test build's fetch deadline for every row; the program itself has 30 s.
constexpr auto rowDeadline = 2000ms;
// For the rows that must end on their own: long enough that a flood can pile
// up far more than the library may hold before the deadline would end it, and
// that ending early is told from the deadline by seconds on a loaded machine
// (a flood row takes over 6 s under AddressSanitizer on two busy cores).
#ifdef __SANITIZE_ADDRESS__
constexpr auto earlyRowDeadline = 30000ms;
#else
constexpr auto earlyRowDeadline = 10000ms;
#endif

// -get prints the address, then the title.
std::optional<std::string> shownTitle(const measuredProcess& run) {
  if (run.exitStatus != 0) return std::nullopt;
  const auto first = run.standardOutput.find('\n');
  if (first == std::string::npos) return std::nullopt;
  const auto second = run.standardOutput.find('\n', first + 1);
  return run.standardOutput.substr(first + 1, second - first - 1);
}

// A failure ends the program with status 1 and one log line ending in it.
bool failedWithMessage(const measuredProcess& run, const std::string& message) {
  return run.exitStatus == 1 && run.standardError.ends_with(" " + message + "\n") &&
         run.standardError.find('\n') == run.standardError.size() - 1;
}

std::map<std::string, std::string> playerEnvironment(const std::string& endpoint,
                                                     std::chrono::milliseconds deadline = rowDeadline) {
  std::map<std::string, std::string> environment{
      {"PLAYER_TEST_READER_ENDPOINT", endpoint},
      {"PLAYER_TEST_FETCH_DEADLINE_MS", std::to_string(deadline.count())}};
#ifdef __SANITIZE_ADDRESS__
  // Freed blocks held in quarantine would count as memory the fetch holds.
  const char* options = std::getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] = std::string(options ? options : "") + ":quarantine_size_mb=0";
#endif
  return environment;
}

// The player under test: this build's, or the Windows build's under Wine
// when PLAYER_TEST_WINDOWS_PLAYER names its player_test_endpoint.exe (Wine
// hands the environment on).
measuredProcess fetchFrom(const std::string& endpoint, std::chrono::milliseconds deadline = rowDeadline) {
  const auto environment = playerEnvironment(endpoint, deadline);
  const auto limit = deadline + endSlack + 10s;
  if (const char* windowsPlayer = std::getenv("PLAYER_TEST_WINDOWS_PLAYER")) {
    return measuredRun("/usr/bin/wine", {windowsPlayer, "-get", "/"}, environment, limit);
  }
  return measuredRun(PLAYER_TEST_ENDPOINT_BINARY, {"-get", "/"}, environment, limit);
}

// The same program failing at once, with nothing listening: its memory
// without any reader data, and the time it takes to start and end. The
// larger of two runs, as a single one can come out far too small: under
// Wine on a crowded machine one peaked at 6.4 MiB, where every other took
// 22 to 23.
const measuredProcess& failingAtOnce() {
  static const measuredProcess baseline = [] {
    measuredProcess larger = fetchFrom("127.0.0.1:1");
    const measuredProcess again = fetchFrom("127.0.0.1:1");
    larger.peakResidentBytes = std::max(larger.peakResidentBytes, again.peakResidentBytes);
    larger.wallTime = std::max(larger.wallTime, again.wallTime);
    larger.cpuTime = std::max(larger.cpuTime, again.cpuTime);
    return larger;
  }();
  return baseline;
}

// The rows of the faults table that the paramiko reader plays.
class hostileReaderCase : public testing::TestWithParam<readerFault> {};

TEST_P(hostileReaderCase, EndsInTimeWithBoundedMemory) {
  const readerFault& row = GetParam();
  const auto deadline = row.ends == faultEnding::early ? earlyRowDeadline : rowDeadline;
  const std::size_t baseline = failingAtOnce().peakResidentBytes;
  // Under Wine a process takes a while to start and to end.
  const auto startAndEnd = failingAtOnce().wallTime;
  const hostileReader reader(row.name);
  const measuredProcess run = fetchFrom(reader.endpoint(), deadline);

  switch (row.outcome.what) {
    case faultOutcome::kind::page:
      EXPECT_EQ(shownTitle(run), row.outcome.title) << run.standardError;
      break;
    case faultOutcome::kind::status:
      ASSERT_EQ(row.outcome.word, "busy") << "no message known for this word";
      EXPECT_TRUE(failedWithMessage(run, busy)) << run.exitStatus << ": " << run.standardError;
      break;
    case faultOutcome::kind::failure:
      EXPECT_TRUE(failedWithMessage(run, row.outcome.message)) << run.exitStatus << ": " << run.standardError;
      break;
    case faultOutcome::kind::pageOrFailure:
      EXPECT_TRUE(shownTitle(run) == row.outcome.title || failedWithMessage(run, row.outcome.message))
          << run.exitStatus << ": " << run.standardError;
      break;
  }
  if (row.ends == faultEnding::atTheDeadline) {
    EXPECT_GE(run.wallTime, deadline - 50ms);
  }
  // Early: long before the deadline could have ended it.
  EXPECT_LT(run.wallTime, startAndEnd + (row.ends == faultEnding::early ? deadline / 2 : deadline + endSlack));
  // Waiting costs no CPU; a flood costs its decryption, far below this.
  EXPECT_LT(run.cpuTime, failingAtOnce().cpuTime + rowDeadline);
  EXPECT_LT(run.peakResidentBytes, baseline + readerDataAllowance)
      << "baseline " << baseline / 1024 << " KiB";
  EXPECT_LE(run.peakResidentBytes, peakLimit);
  RecordProperty("wall_ms", static_cast<int>(run.wallTime.count()));
  RecordProperty("cpu_ms", static_cast<int>(run.cpuTime.count()));
  RecordProperty("peak_kib", static_cast<int>(run.peakResidentBytes / 1024));
}

INSTANTIATE_TEST_SUITE_P(Rows, hostileReaderCase, testing::ValuesIn(readerFaults(faultPeer::paramiko)),
                         [](const auto& info) { return testName(info.param); });

// Browser mode with both fetch slots held by hostile fetches: the routes
// that fetch nothing still answer at once, and both pages are answered by
// the deadline.
class hostileBrowserCase : public testing::TestWithParam<const char*> {};

TEST_P(hostileBrowserCase, IconAndStopAnswerWhileTwoFetchesHang) {
  const hostileReader reader(GetParam());
  startedPlayer player(PLAYER_TEST_ENDPOINT_BINARY, {"-local"}, playerEnvironment(reader.endpoint()));
  const unsigned short port = player.port;
  const std::string host = hostOf(port);
  ASSERT_EQ(player.url, "http://" + host + "/");

  const auto started = std::chrono::steady_clock::now();
  auto firstPage = std::async(std::launch::async, [&] { return sendAndReceive(port, getRequest("/", host), 15s); });
  auto secondPage =
      std::async(std::launch::async, [&] { return sendAndReceive(port, getRequest("/pages", host), 15s); });
  // Both fetches are under way before anything else is asked.
  EXPECT_EQ(firstPage.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(secondPage.wait_for(0ms), std::future_status::timeout);

  const auto icon = sendAndReceive(port, getRequest("/favicon.ico", host), 2s);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 204);
  const auto stopped = sendAndReceive(port, stopRequest(port), 2s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, rowDeadline);

  for (auto* page : {&firstPage, &secondPage}) {
    const auto answer = page->get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 502);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, rowDeadline + endSlack);
  EXPECT_EQ(player.process.waitForExit(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, hostileBrowserCase,
                         testing::Values("stall-after-the-request", "data-flood-instead-of-the-subsystem-reply"),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param)) name += c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
