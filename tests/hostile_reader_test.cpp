// The player's -get against an SSH server that is not built on libssh and
// misbehaves in one way per row: what the fetch ends with, by when, and how
// much memory and CPU time the whole process took on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <future>
#include <optional>
#include <string>
#include <variant>

#include "tests/support/hostile_reader.h"
#include "tests/support/http_client.h"
#include "tests/support/local_url.h"
#include "tests/support/measured_run.h"
#include "tests/support/started_player.h"

using namespace player;

namespace {

using namespace std::chrono_literals;

constexpr auto unreachable =
    "Der öffentliche Leser ist nicht erreichbar oder seine Serverkennung stimmt nicht.";
constexpr auto noSingleAnswer = "Der öffentliche Leser hat keine vollständige Einzelantwort geliefert.";
constexpr auto invalidAnswer = "Die Antwort des öffentlichen Lesers ist ungültig.";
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

struct pageTitled {
  std::string title;
};
struct failedWith {
  std::string message;  // the last line on standard error ends with it
};
// Decided by which of two events the fetch takes first.
struct pageOrFailure {
  std::string title;
  std::string message;
};
using expectation = std::variant<pageTitled, failedWith, pageOrFailure>;

// When the fetch ends: before its deadline could matter, at the deadline, or
// by it (the SSH library decides which).
enum class ending { early, atTheDeadline, byTheDeadline };

// The test build's fetch deadline for every row; the program itself has 30 s.
constexpr auto rowDeadline = 2000ms;
// Long enough that a flood can pile up far more than the library may hold
// before the deadline would end it.
constexpr auto floodDeadline = 10000ms;

struct hostileCase {
  const char* behaviour;  // the server's, by its name in hostile_reader.py
  expectation expected;
  ending ends = ending::early;
  std::chrono::milliseconds deadline = rowDeadline;
};

std::ostream& operator<<(std::ostream& out, const hostileCase& row) { return out << row.behaviour; }

const pageTitled page{"Seite"};
const failedWith connectionMessage{unreachable};
const failedWith frameMessage{noSingleAnswer};

const hostileCase hostileCases[] = {
    // The faults that a libssh peer cannot show.
    // A channel that allows no data in a packet is refused at once; any
    // other size carries the line in packets of that size.
    {"maximum-packet-size-0", connectionMessage},
    {"maximum-packet-size-1", page},
    {"maximum-packet-size-9", page},
    {"maximum-packet-size-10", page},
    {"maximum-packet-size-11", page},
    // A confirmation of a channel that is open already changes nothing.
    {"second-confirmation-with-packet-size-0", page},
    {"second-confirmation-with-packet-size-1", page},
    {"second-confirmation-with-packet-size-9", page},
    {"second-confirmation-with-packet-size-10", page},
    // Answers that the reader never reads: the connection fails once they
    // fill the SSH library's output, long before the deadline.
    {"global-request-flood-without-reading", connectionMessage, ending::early, floodDeadline},
    {"unknown-message-flood-without-reading", connectionMessage, ending::early, floodDeadline},
    {"channel-request-flood-without-reading", connectionMessage, ending::early, floodDeadline},
    // The request line in pieces, each after the window has grown; or
    // never, when it stays shut.
    {"window-of-16-bytes", page},
    {"window-of-0-bytes", connectionMessage, ending::atTheDeadline},
    {"data-flood-instead-of-the-subsystem-reply", connectionMessage, ending::atTheDeadline},
    {"data-flood-after-the-request", frameMessage},
    {"error-stream-flood", frameMessage},
    {"answer-beside-the-channel-confirmation", page},
    {"re-key-with-the-same-key", page},
    {"re-key-with-another-ed25519-key", connectionMessage},
    {"re-key-with-an-ecdsa-key", connectionMessage},
    {"exit-signal-with-only-a-name", connectionMessage},
    {"empty-exit-signal", connectionMessage},
    // The reader goes on only once the exit request got its failure reply.
    {"exit-signal-with-want-reply", connectionMessage},
    {"exit-status-with-want-reply", page},
    // Types are compared with their length: these are no exit requests.
    {"exit-status-with-a-nul-in-its-type", page},
    {"exit-signal-with-a-nul-in-its-type", page},
    // No reply to a request that wants none: the reader ends the channel on one.
    {"keep-alive-without-want-reply", page},
    {"exit-status-of-five-bytes", connectionMessage},
    {"exit-status-then-one-of-three-bytes", connectionMessage},
    {"lone-surrogate-in-message", failedWith{busy}},
    // The same faults as the libssh peer's table, so that both agree.
    {"clean-answer", page},
    {"status-answer", failedWith{busy}},
    {"invalid-document", failedWith{invalidAnswer}},
    {"other-ed25519-key", connectionMessage},
    {"ecdsa-key-beside-the-pinned-one", connectionMessage},
    {"refused-subsystem", connectionMessage},
    {"exit-status-one", connectionMessage},
    {"two-exit-statuses", connectionMessage},
    {"exit-status-and-signal", connectionMessage},
    {"no-exit-status", connectionMessage},
    {"error-stream-of-exactly-4096-bytes", page},
    {"error-stream-of-4097-bytes", frameMessage},
    {"error-stream-of-4097-bytes-after-the-whole-answer", page},
    {"keep-alive-and-channel-open-from-the-server", page},
    {"stall-during-handshake", connectionMessage, ending::atTheDeadline},
    {"stall-after-the-request", frameMessage, ending::atTheDeadline},
    {"line-and-exit-status-without-close", pageOrFailure{"Seite", unreachable}, ending::atTheDeadline},
    {"line-end-of-file-and-exit-status-without-close", pageOrFailure{"Seite", unreachable}, ending::atTheDeadline},
    {"carriage-return-line-feed", frameMessage},
    {"two-lines", frameMessage},
    {"line-without-line-feed", frameMessage},
    {"empty-answer", frameMessage},
    {"longest-line", pageTitled{"Lang"}},
    {"longest-line-and-one-byte-more", frameMessage},
    {"dripped-answer", page},
    {"endless-drip", frameMessage, ending::atTheDeadline},
};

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
// without any reader data, and the time it takes to start and end.
const measuredProcess& failingAtOnce() {
  static const measuredProcess baseline = fetchFrom("127.0.0.1:1");
  return baseline;
}

class hostileReaderCase : public testing::TestWithParam<hostileCase> {};

TEST_P(hostileReaderCase, EndsInTimeWithBoundedMemory) {
  const hostileCase& row = GetParam();
  const std::size_t baseline = failingAtOnce().peakResidentBytes;
  // Under Wine a process takes a while to start and to end.
  const auto startAndEnd = failingAtOnce().wallTime;
  const hostileReader reader(row.behaviour);
  const measuredProcess run = fetchFrom(reader.endpoint(), row.deadline);

  std::visit(
      [&](const auto& want) {
        using kind = std::decay_t<decltype(want)>;
        if constexpr (std::is_same_v<kind, pageTitled>) {
          EXPECT_EQ(shownTitle(run), want.title) << run.standardError;
        } else if constexpr (std::is_same_v<kind, failedWith>) {
          EXPECT_TRUE(failedWithMessage(run, want.message)) << run.exitStatus << ": " << run.standardError;
        } else {
          EXPECT_TRUE(shownTitle(run) == want.title || failedWithMessage(run, want.message))
              << run.exitStatus << ": " << run.standardError;
        }
      },
      row.expected);
  if (row.ends == ending::atTheDeadline) {
    EXPECT_GE(run.wallTime, row.deadline - 50ms);
  }
  // Early: long before the deadline could have ended it.
  EXPECT_LT(run.wallTime, startAndEnd + (row.ends == ending::early ? row.deadline / 2 : row.deadline + endSlack));
  // Waiting costs no CPU; a flood costs its decryption, far below this.
  EXPECT_LT(run.cpuTime, failingAtOnce().cpuTime + rowDeadline);
  EXPECT_LT(run.peakResidentBytes, baseline + readerDataAllowance)
      << "baseline " << baseline / 1024 << " KiB";
  EXPECT_LE(run.peakResidentBytes, peakLimit);
  RecordProperty("wall_ms", static_cast<int>(run.wallTime.count()));
  RecordProperty("cpu_ms", static_cast<int>(run.cpuTime.count()));
  RecordProperty("peak_kib", static_cast<int>(run.peakResidentBytes / 1024));
}

INSTANTIATE_TEST_SUITE_P(Rows, hostileReaderCase, testing::ValuesIn(hostileCases), [](const auto& info) {
  std::string name;
  for (const char c : std::string_view(info.param.behaviour)) name += c == '-' ? '_' : c;
  return name;
});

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
