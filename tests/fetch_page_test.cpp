// One reader exchange against real SSH servers in this process: the demo
// reader and fault servers, each row with a short deadline.
#include "exchange/fetch_page.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <variant>

#include "address/reader_path.h"
#include "exchange/request_line.h"
#include "ground/build_constants.h"
#include "tests/support/reader_faults.h"
#include "tests/support/reader_servers.h"

using namespace player;

namespace {

using namespace std::chrono_literals;

// The messages are compared in full, so a changed wording fails these tests.
constexpr auto pathRefused = "Diese Leseradresse ist nicht erlaubt.";
constexpr auto notSetUp = "Der öffentliche Leser ist nicht vollständig eingerichtet.";
constexpr auto invalidPin = "Die feste Serverkennung ist ungültig.";
constexpr auto unreachable =
    "Der öffentliche Leser ist nicht erreichbar oder seine Serverkennung stimmt nicht.";

// Long enough for an exchange within this process, short enough that rows which run into the
// deadline do not hold up the suite.
constexpr auto rowDeadline = 1500ms;

// The assertions guard the access to value or error that follows them. A failed one leaves this
// function but not the calling test, which goes on to its checks of time and requests.
void expectOutcome(const pageResult& result, const faultOutcome& expected) {
  switch (expected.what) {
    case faultOutcome::kind::page:
      ASSERT_TRUE(result.has_value()) << errorMessage(result.error());
      EXPECT_EQ(result->Title, expected.title);
      break;
    case faultOutcome::kind::status:
      ASSERT_FALSE(result.has_value());
      ASSERT_TRUE(std::holds_alternative<readerStatus>(result.error()));
      EXPECT_EQ(readerStatusText(std::get<readerStatus>(result.error()).status), expected.word);
      break;
    case faultOutcome::kind::failure:
      ASSERT_FALSE(result.has_value()) << result->Title;
      ASSERT_TRUE(std::holds_alternative<failure>(result.error()));
      EXPECT_EQ(errorMessage(result.error()), expected.message);
      break;
    // For rows where either ending is right; the page must then have the expected title, or the
    // failure the expected message.
    case faultOutcome::kind::pageOrFailure:
      if (result) {
        EXPECT_EQ(result->Title, expected.title);
      } else {
        EXPECT_EQ(errorMessage(result.error()), expected.message);
      }
      break;
  }
}

// The rows of the faults table that the fault server on libssh plays.
class fetchPageCase : public testing::TestWithParam<readerFault> {};

TEST_P(fetchPageCase, GivesTheExpectedOutcome) {
  const readerFault& row = GetParam();
  faultServer server = libsshFaultServer(row);
  // Keys and behaviour are moved into the reader; the pinned key stays in server and is taken from
  // there below.
  runningReader reader = startReader(std::move(server.keys), std::move(server.behaviour));
  ASSERT_TRUE(reader.server);
  // The row decides which key the client expects, so it can differ from the one the server shows.
  reader.pinnedKey = server.pinnedKey;

  const auto started = std::chrono::steady_clock::now();
  const pageResult result = fetchPageWith("/", reader.settings(rowDeadline));
  const auto took = std::chrono::steady_clock::now() - started;

  expectOutcome(result, row.outcome);
  if (row.ends == faultEnding::atTheDeadline) {
    // Allows 50 ms of slack: with the deadline of 1500 ms, a row that must wait for it may end
    // after 1450 ms but no sooner.
    EXPECT_GE(took, rowDeadline - 50ms);
  }
  // A generous upper bound of 6.5 seconds, which catches a fetch that ignores its deadline without
  // failing on a busy machine.
  EXPECT_LT(took, rowDeadline + 5s);

  const auto requests = reader.server->requests();
  if (row.requestArrives) {
    ASSERT_EQ(requests.size(), 1u);
    // The line the server received must equal, byte for byte, what readerRequestLine builds for
    // the same endpoint and path.
    EXPECT_EQ(requests.front(), *readerRequestLine(reader.endpoint(), *parseReaderPath("/")));
  } else {
    EXPECT_TRUE(requests.empty());
  }
  // Holds for failing rows as well: a fetch does not try again on a second connection.
  EXPECT_EQ(reader.server->connectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, fetchPageCase, testing::ValuesIn(readerFaults(faultPeer::libssh)),
                         [](const auto& info) { return testName(info.param); });

// A refused path or an unusable pinned key ends the fetch before any
// connection is made.
TEST(FetchPage, FailsBeforeAnyConnection) {
  const runningReader reader = startDemoReader(freshHostKey());
  ASSERT_TRUE(reader.server);
  const fetchSettings good = reader.settings(2s);
  fetchSettings noKey = good;
  noKey.hostKey = "";
  fetchSettings badKey = good;
  // A usable key with a line feed after it is refused, not trimmed.
  badKey.hostKey = good.hostKey + "\n";
  const struct {
    std::string path;
    // A reference, so good, noKey and badKey have to outlive the table.
    const fetchSettings& settings;
    const char* message;
  } rows[] = {
      {"/unbekannt", good, pathRefused},
      {"/search?q=%c3%a4", good, pathRefused},
      {"", good, pathRefused},
      {"/", noKey, notSetUp},
      {"/", badKey, invalidPin},
  };
  for (const auto& row : rows) {
    const pageResult result = fetchPageWith(row.path, row.settings);
    ASSERT_FALSE(result.has_value()) << row.path;
    EXPECT_EQ(errorMessage(result.error()), row.message) << row.path;
  }
  // Counted after all the rows, so a connection made by any of them shows here.
  EXPECT_EQ(reader.server->connectionCount(), 0u);
  // The same server does answer a fetch that passes those checks.
  EXPECT_TRUE(fetchPageWith("/", good).has_value());
  // Shows that the counter does move, which gives the zero above its meaning.
  EXPECT_EQ(reader.server->connectionCount(), 1u);
}

TEST(FetchPage, NoServerListening) {
  // A port that was just in use and is now closed.
  std::string endpoint;
  // Endpoint and key are copied out because the reader is destroyed at the end of the block, which
  // frees the port.
  std::string key;
  {
    const runningReader reader = startDemoReader(freshHostKey());
    ASSERT_TRUE(reader.server);
    endpoint = reader.endpoint();
    key = reader.pinnedKey;
  }
  const pageResult result = fetchPageWith("/", {endpoint, key, 2000ms});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(errorMessage(result.error()), unreachable);
}

TEST(FetchPage, SearchRequestReachesTheReader) {
  const runningReader reader = startDemoReader(freshHostKey());
  ASSERT_TRUE(reader.server);
  const pageResult result = fetchPageWith("/search/2?q=quendelbart", reader.settings(5s));
  ASSERT_TRUE(result.has_value()) << errorMessage(result.error());
  EXPECT_EQ(result->Title, "Suche: quendelbart");
  // The result page stays in the path, while the search text moves into the query object.
  EXPECT_EQ(reader.server->requests().front(),
            "{\"tivra\":1,\"method\":\"get\",\"host\":\"" + reader.endpoint() +
                "\",\"path\":\"/search/2\",\"query\":{\"q\":\"quendelbart\"}}\n");
}

// Two fetches at once each have their own connection, key, deadline and
// verdict: the server answers neither before both requests are there, and
// gives only one of them a clean exit status.
TEST(FetchPage, ConcurrentFetchesAreIndependent) {
  // Guards waiting, which the handlers of both connections change.
  std::mutex mutex;
  std::condition_variable bothThere;
  int waiting = 0;
  readerServerBehaviour behaviour;
  behaviour.answer = [&](readerChannel& channel, std::string_view request) {
    {
      std::unique_lock lock(mutex);
      ++waiting;
      bothThere.notify_all();
      // Each handler waits for the other request, but for 5 seconds at most, less than the 8
      // seconds of the fetches, so a request left alone is still answered.
      bothThere.wait_for(lock, 5s, [&] { return waiting >= 2; });
    }
    // The closing quote belongs to the search text: without it, "/pages" would match as well.
    const bool overview = request.find("\"path\":\"/\"") != std::string_view::npos;
    channel.write(pageLine(overview ? "Übersicht" : "Seiten") + "\n");
    // Both answers carry a complete page line; the exit status 1 alone turns the second into a
    // failure.
    channel.exitStatus(overview ? 0 : 1);
    channel.endOfFile();
    channel.close();
  };
  std::vector<sshKey> keys;
  keys.push_back(freshHostKey());
  const runningReader reader = startReader(std::move(keys), std::move(behaviour));
  ASSERT_TRUE(reader.server);

  // std::launch::async forces a thread for each fetch. A deferred one would start at get(), so the
  // first would wait for a second request that had not been sent.
  auto first = std::async(std::launch::async, [&] { return fetchPageWith("/", reader.settings(8s)); });
  auto second = std::async(std::launch::async, [&] { return fetchPageWith("/pages", reader.settings(8s)); });
  const pageResult overview = first.get();
  const pageResult pages = second.get();

  ASSERT_TRUE(overview.has_value()) << errorMessage(overview.error());
  EXPECT_EQ(overview->Title, "Übersicht");
  ASSERT_FALSE(pages.has_value());
  EXPECT_EQ(errorMessage(pages.error()), unreachable);
  EXPECT_EQ(reader.server->connectionCount(), 2u);
  EXPECT_EQ(waiting, 2);
}

// Compares the settings with the build's constants and opens no connection.
TEST(FetchPage, ProductionSettings) {
  const fetchSettings& production = productionFetchSettings();
  EXPECT_EQ(production.deadline, 30s);
  EXPECT_EQ(production.endpoint, ReaderEndpoint);
  EXPECT_EQ(production.hostKey, pinnedHostKey);
}

}  // namespace
