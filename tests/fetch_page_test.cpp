// One reader exchange against real SSH servers in this process: the demo
// reader and fault servers, each row with a short deadline.
#include "reader/fetch_page.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <variant>

#include "reader/build_constants.h"
#include "reader/reader_path.h"
#include "reader/request_line.h"
#include "tests/support/reader_servers.h"

using namespace player;

namespace {

using namespace std::chrono_literals;

constexpr auto pathRefused = "Diese Leseradresse ist nicht erlaubt.";
constexpr auto notSetUp = "Der öffentliche Leser ist nicht vollständig eingerichtet.";
constexpr auto invalidPin = "Die feste Serverkennung ist ungültig.";
constexpr auto unreachable =
    "Der öffentliche Leser ist nicht erreichbar oder seine Serverkennung stimmt nicht.";
constexpr auto noSingleAnswer = "Der öffentliche Leser hat keine vollständige Einzelantwort geliefert.";

constexpr auto rowDeadline = 1500ms;

// What a row expects: a page with this title, a reader status word, or a
// failure with this message. Where the outcome is decided by which of two
// events is taken first, both are named.
struct pageTitled {
  std::string title;
};
struct statusWord {
  std::string word;
};
struct failedWith {
  std::string message;
};
struct pageOrFailure {
  std::string title;
  std::string message;
};
using expectation = std::variant<pageTitled, statusWord, failedWith, pageOrFailure>;

void expectOutcome(const pageResult& result, const expectation& expected) {
  std::visit(
      [&](const auto& want) {
        using kind = std::decay_t<decltype(want)>;
        if constexpr (std::is_same_v<kind, pageTitled>) {
          ASSERT_TRUE(result.has_value()) << errorMessage(result.error());
          EXPECT_EQ(result->Title, want.title);
        } else if constexpr (std::is_same_v<kind, statusWord>) {
          ASSERT_FALSE(result.has_value());
          ASSERT_TRUE(std::holds_alternative<readerStatus>(result.error()));
          EXPECT_EQ(std::get<readerStatus>(result.error()).status, want.word);
        } else if constexpr (std::is_same_v<kind, failedWith>) {
          ASSERT_FALSE(result.has_value()) << result->Title;
          ASSERT_TRUE(std::holds_alternative<failure>(result.error()));
          EXPECT_EQ(errorMessage(result.error()), want.message);
        } else {
          if (result) {
            EXPECT_EQ(result->Title, want.title);
          } else {
            EXPECT_EQ(errorMessage(result.error()), want.message);
          }
        }
      },
      expected);
}

// The server's keys; the client pins the first of them, except for
// otherEd25519, where the server lacks that first key.
enum class serverKeys { pinned, otherEd25519, pinnedAndEcdsa, pinnedAndRsa, pinnedEcdsaAndEd25519 };

struct fetchCase {
  const char* name;
  serverKeys keys = serverKeys::pinned;
  bool stallHandshake = false;
  bool refuseLogin = false;
  bool refuseSubsystem = false;
  bool answers = true;  // false: the request is never answered
  std::vector<serverAction> script;
  expectation expected;
  bool requestArrives = true;
  bool waitsForDeadline = false;
};

std::ostream& operator<<(std::ostream& out, const fetchCase& row) { return out << row.name; }

const std::string page = pageLine("Seite");

const std::vector<fetchCase> fetchCases = {
    {.name = "CleanAnswer", .script = cleanAnswer(), .expected = pageTitled{"Seite"}},
    {.name = "StatusAnswer",
     .script = cleanAnswer(R"({"tivra":1,"status":"busy","message":"später"})"),
     .expected = statusWord{"busy"}},
    {.name = "InvalidDocument", .script = cleanAnswer("{}"),
     .expected = failedWith{"Die Antwort des öffentlichen Lesers ist ungültig."}},
    {.name = "OtherEd25519Key", .keys = serverKeys::otherEd25519, .script = cleanAnswer(),
     .expected = failedWith{unreachable}, .requestArrives = false},
    {.name = "EcdsaKeyBesidesThePinnedOne", .keys = serverKeys::pinnedAndEcdsa, .script = cleanAnswer(),
     .expected = failedWith{unreachable}, .requestArrives = false},
    {.name = "RsaKeyBesidesThePinnedOne", .keys = serverKeys::pinnedAndRsa, .script = cleanAnswer(),
     .expected = failedWith{unreachable}, .requestArrives = false},
    // ECDSA stands ahead of ssh-ed25519 in the client's preferences.
    {.name = "PinnedEcdsaKeyBesidesAnEd25519One", .keys = serverKeys::pinnedEcdsaAndEd25519,
     .script = cleanAnswer(), .expected = pageTitled{"Seite"}},
    {.name = "RefusedLogin", .refuseLogin = true, .script = cleanAnswer(), .expected = failedWith{unreachable},
     .requestArrives = false},
    {.name = "RefusedSubsystem", .refuseSubsystem = true, .script = cleanAnswer(),
     .expected = failedWith{unreachable}, .requestArrives = false},
    {.name = "ExitStatusOne", .script = {sendLine(page), exitWith(1), endOfFile(), closeChannel()},
     .expected = failedWith{unreachable}},
    {.name = "TwoExitStatuses", .script = {sendLine(page), exitWith(0), exitWith(0), endOfFile(), closeChannel()},
     .expected = failedWith{unreachable}},
    {.name = "ExitStatusAndSignal",
     .script = {sendLine(page), exitWith(0), exitSignal("TERM"), endOfFile(), closeChannel()},
     .expected = failedWith{unreachable}},
    {.name = "NoExitStatus", .script = {sendLine(page), endOfFile(), closeChannel()},
     .expected = failedWith{unreachable}},
    {.name = "ErrorStreamOfExactly4096Bytes",
     .script = {sendErrorBytes(4000), sendErrorBytes(96), sendLine(page), exitWith(0), endOfFile(), closeChannel()},
     .expected = pageTitled{"Seite"}},
    {.name = "ErrorStreamOf4097Bytes",
     .script = {sendErrorBytes(4000), sendErrorBytes(97), sendLine(page), exitWith(0), endOfFile(), closeChannel()},
     .expected = failedWith{noSingleAnswer}},
    {.name = "ErrorStreamOf4097BytesAfterTheWholeAnswer",
     .script = {sendLine(page), exitWith(0), endOfFile(), sendErrorBytes(4097), closeChannel()},
     .expected = pageTitled{"Seite"}},
    {.name = "KeepAliveAndChannelOpenFromTheServer",
     .script = {keepAlive(), openChannel(), sendLine(page), exitWith(0), endOfFile(), closeChannel()},
     .expected = pageTitled{"Seite"}},
    {.name = "StallDuringHandshake", .stallHandshake = true, .script = {}, .expected = failedWith{unreachable},
     .requestArrives = false, .waitsForDeadline = true},
    {.name = "StallAfterTheRequest", .answers = false, .script = {}, .expected = failedWith{noSingleAnswer},
     .waitsForDeadline = true},
    {.name = "LineAndExitStatusWithoutClose", .script = {sendLine(page), exitWith(0), flushOutput()},
     .expected = pageOrFailure{"Seite", unreachable}, .waitsForDeadline = true},
    {.name = "LineEndOfFileAndExitStatusWithoutClose",
     .script = {sendLine(page), endOfFile(), exitWith(0), flushOutput()},
     .expected = pageOrFailure{"Seite", unreachable}, .waitsForDeadline = true},
    {.name = "CarriageReturnLineFeed", .script = cleanAnswer(page + "\r"), .expected = failedWith{noSingleAnswer}},
    {.name = "TwoLines", .script = cleanAnswer(page + "\n" + page), .expected = failedWith{noSingleAnswer}},
    {.name = "LineWithoutLineFeed", .script = {sendBytes(page), exitWith(0), endOfFile(), closeChannel()},
     .expected = failedWith{noSingleAnswer}},
    {.name = "EmptyAnswer", .script = {exitWith(0), endOfFile(), closeChannel()},
     .expected = failedWith{noSingleAnswer}},
    {.name = "LongestLine", .script = cleanAnswer(pageLine("Lang", "Text", 1'048'575)),
     .expected = pageTitled{"Lang"}},
    {.name = "LongestLineAndOneByteMore", .script = cleanAnswer(pageLine("Lang", "Text", 1'048'576)),
     .expected = failedWith{noSingleAnswer}},
};

std::vector<sshKey> keysFor(serverKeys keys) {
  std::vector<sshKey> made;
  if (keys == serverKeys::pinnedEcdsaAndEd25519) made.push_back(freshHostKey(SSH_KEYTYPE_ECDSA_P256, 256));
  made.push_back(freshHostKey());
  switch (keys) {
    case serverKeys::pinnedEcdsaAndEd25519:
    case serverKeys::pinned: break;
    case serverKeys::otherEd25519: made.push_back(freshHostKey()); break;
    case serverKeys::pinnedAndEcdsa: made.push_back(freshHostKey(SSH_KEYTYPE_ECDSA_P256, 256)); break;
    case serverKeys::pinnedAndRsa: made.push_back(freshHostKey(SSH_KEYTYPE_RSA, 2048)); break;
  }
  return made;
}

class fetchPageCase : public testing::TestWithParam<fetchCase> {};

TEST_P(fetchPageCase, GivesTheExpectedOutcome) {
  const fetchCase& row = GetParam();
  auto keys = keysFor(row.keys);
  const std::string pinned = pinnedText(keys.front().get());
  if (row.keys == serverKeys::otherEd25519) keys.erase(keys.begin());
  readerServerBehaviour behaviour;
  behaviour.stallHandshake = row.stallHandshake;
  behaviour.refuseLogin = row.refuseLogin;
  behaviour.refuseSubsystem = row.refuseSubsystem;
  if (row.answers) behaviour.answer = scriptedAnswer(row.script);
  runningReader reader = startReader(std::move(keys), std::move(behaviour));
  ASSERT_TRUE(reader.server);
  reader.pinnedKey = pinned;

  const auto started = std::chrono::steady_clock::now();
  const pageResult result = fetchPageWith("/", reader.settings(rowDeadline));
  const auto took = std::chrono::steady_clock::now() - started;

  expectOutcome(result, row.expected);
  if (row.waitsForDeadline) {
    EXPECT_GE(took, rowDeadline - 50ms);
  }
  EXPECT_LT(took, rowDeadline + 5s);

  const auto requests = reader.server->requests();
  if (row.requestArrives) {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), *readerRequestLine(reader.endpoint(), *parseReaderPath("/")));
  } else {
    EXPECT_TRUE(requests.empty());
  }
  EXPECT_EQ(reader.server->connectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, fetchPageCase, testing::ValuesIn(fetchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused path or an unusable pinned key ends the fetch before any
// connection is made.
TEST(FetchPage, FailsBeforeAnyConnection) {
  const runningReader reader = startDemoReader(freshHostKey());
  ASSERT_TRUE(reader.server);
  const fetchSettings good = reader.settings(2s);
  fetchSettings noKey = good;
  noKey.hostKey = "";
  fetchSettings badKey = good;
  badKey.hostKey = good.hostKey + "\n";
  const struct {
    std::string path;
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
  EXPECT_EQ(reader.server->connectionCount(), 0u);
  // The same server does answer a fetch that passes those checks.
  EXPECT_TRUE(fetchPageWith("/", good).has_value());
  EXPECT_EQ(reader.server->connectionCount(), 1u);
}

TEST(FetchPage, NoServerListening) {
  // A port that was just in use and is now closed.
  std::string endpoint;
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
  EXPECT_EQ(reader.server->requests().front(),
            "{\"tivra\":1,\"method\":\"get\",\"host\":\"" + reader.endpoint() +
                "\",\"path\":\"/search/2\",\"query\":{\"q\":\"quendelbart\"}}\n");
}

// Two fetches at once each have their own connection, key, deadline and
// verdict: the server answers neither before both requests are there, and
// gives only one of them a clean exit status.
TEST(FetchPage, ConcurrentFetchesAreIndependent) {
  std::mutex mutex;
  std::condition_variable bothThere;
  int waiting = 0;
  readerServerBehaviour behaviour;
  behaviour.answer = [&](readerChannel& channel, std::string_view request) {
    {
      std::unique_lock lock(mutex);
      ++waiting;
      bothThere.notify_all();
      bothThere.wait_for(lock, 5s, [&] { return waiting >= 2; });
    }
    const bool overview = request.find("\"path\":\"/\"") != std::string_view::npos;
    channel.write(pageLine(overview ? "Übersicht" : "Seiten") + "\n");
    channel.exitStatus(overview ? 0 : 1);
    channel.endOfFile();
    channel.close();
  };
  std::vector<sshKey> keys;
  keys.push_back(freshHostKey());
  const runningReader reader = startReader(std::move(keys), std::move(behaviour));
  ASSERT_TRUE(reader.server);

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

TEST(FetchPage, ProductionSettings) {
  const fetchSettings& production = productionFetchSettings();
  EXPECT_EQ(production.deadline, 30s);
  EXPECT_EQ(production.endpoint, ReaderEndpoint);
  EXPECT_EQ(production.hostKey, pinnedHostKey);
}

}  // namespace
