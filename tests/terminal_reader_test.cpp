// The terminal reader and the single fetch, as a user meets them: the real
// program with piped standard input, reading from a reader server that
// records every request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>
#include <vector>

#include "address/reader_path.h"
#include "demo-reader/demo_site.h"
#include "demo-reader/reader_server.h"
#include "tests/support/child_process.h"
#include "tests/support/reader_servers.h"
#include "tests/support/regex_match.h"

using namespace player;

namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// The site answers this one path with the status "missing" instead of a page.
const std::string missingPage = "/page/" + std::string(64, '0');
const std::string prompt = "\nNummer, Suchwort oder tivra-Adresse \u00B7 Ende mit :q > ";
const std::string refusal = "Bitte eine Adresse dieses Lesers oder ein Suchwort eingeben.\n";


// The reader path a request line asks for.
std::string requestedPath(std::string_view request) {
  // Turns the JSON request back into one comparable string. A path "/search" with the query q ":Q"
  // gives "/search?q=%3AQ". A request that is no JSON object or lacks the path throws.
  const boost::json::object asked = boost::json::parse(request).as_object();
  std::string path(asked.at("path").as_string());
  if (const auto* query = asked.if_contains("query")) {
    path += "?q=" + canonicalSearchEncoding(std::string(query->as_object().at("q").as_string()));
  }
  return path;
}

// A tiny site: the overview has three links, one page is missing, every
// other path is a page without links named after its path.
std::string siteAnswer(const std::string& path) {
  // The order of these links fixes the numbers the tests type: 1 is /pages, 2 is /guestbook, and 4
  // is already beyond the list.
  if (path == "/") {
    return pageAnswer("Übersicht", "Willkommen im Leser.\n[Eins](/pages) [Zwei](/guestbook) [Drei](/sites/" +
                                     std::string(32, 'a') + ")");
  }
  if (path == missingPage) return R"({"tivra":1,"status":"missing"})";
  return pageAnswer("Seite " + path, "Text von " + path);
}

// Gives each test its own server, so the recorded requests start empty, and runs the real program
// against it.
class TerminalReader : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<sshKey> keys;
    keys.push_back(pinnedDemoHostKey());
    readerServerBehaviour site;
    site.answer = [](readerChannel& channel, std::string_view request) {
      // One line feed ends the answer; status, end of stream and close follow in the order of a
      // reader that works.
      channel.write(siteAnswer(requestedPath(request)) + "\n");
      channel.exitStatus(0);
      channel.endOfFile();
      channel.close();
    };
    auto started = readerServer::start("127.0.0.1", 0, std::move(keys), std::move(site));
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    // Port 0 let the system choose, so the real port is known only after the start.
    endpoint = "127.0.0.1:" + std::to_string(server->port());
  }

  // Runs the program with the input piped in; the environment variable directs it to this
  // fixture's server.
  processResult player(const std::vector<std::string>& arguments, const std::string& input) {
    processOptions options;
    options.standardInput = input;
    options.environment["PLAYER_TEST_READER_ENDPOINT"] = endpoint;
    return runProcess(PLAYER_TEST_ENDPOINT_BINARY, arguments, options);
  }

  // Covers every request since the server started, in order, not just those of the latest run.
  std::vector<std::string> fetched() const {
    std::vector<std::string> paths;
    for (const std::string& request : server->requests()) paths.push_back(requestedPath(request));
    return paths;
  }

  std::unique_ptr<readerServer> server;
  std::string endpoint;
};

// The piped "2" would lead to /guestbook if it were read; that only "/" was fetched shows it was
// not.
TEST_F(TerminalReader, SingleFetchPrintsOnePageAndReadsNothing) {
  const processResult ran = player({"-get", "/"}, "2\n");
  EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
  EXPECT_EQ(ran.standardOutput, "ssh://" + endpoint +
                                    "/\nÜbersicht\n\nWillkommen im Leser.\n  \n"
                                    "  1  Eins  /pages\n"
                                    "  2  Zwei  /guestbook\n"
                                    "  3  Drei  /sites/" +
                                    std::string(32, 'a') + "\n");
  EXPECT_EQ(ran.standardError, "");
  EXPECT_THAT(fetched(), ElementsAreArray({"/"}));
}

// A status answer leaves standard output empty, gives exit status 1 and puts a single line with
// date and time on standard error.
TEST_F(TerminalReader, SingleFetchOfAStatusEndsWithTheLogLine) {
  const processResult ran = player({"-get", missingPage}, "");
  EXPECT_EQ(ran.exitStatus, 1);
  EXPECT_EQ(ran.standardOutput, "");
  EXPECT_THAT(ran.standardError,
              matchesWhole("[0-9/]{10} [0-9:]{8} Diese Seite wurde nicht gefunden oder ist nicht öffentlich\\.\n"));
}

TEST_F(TerminalReader, EachInputLeadsToItsPage) {
  const std::string prefix = "ssh://" + endpoint;
  const struct {
    std::string name;
    std::string input;
    // A refused input fetches a page again instead of a new one, which is why those rows list "/"
    // twice.
    std::vector<std::string> pages;  // every page fetched, in order
    int refusals;
  } sessions[] = {
      {"link number", "2\n:q\n", {"/", "/guestbook"}, 0},
      {"link number with plus", "+2\n:q\n", {"/", "/guestbook"}, 0},
      {"link number with zero", "02\n:q\n", {"/", "/guestbook"}, 0},
      {"zero is a search", "0\n:q\n", {"/", "/search?q=0"}, 0},
      {"negative is a search", "-1\n:q\n", {"/", "/search?q=-1"}, 0},
      {"beyond the links is a search", "4\n:q\n", {"/", "/search?q=4"}, 0},
      {"beyond 64 bits is a search", "99999999999999999999\n:q\n", {"/", "/search?q=99999999999999999999"}, 0},
      {"end with white space", " \t:q  \n2\n", {"/"}, 0},
      {"other letter case is a search", ":Q\n:q\n", {"/", "/search?q=%3AQ"}, 0},
      {"more words are a search", ":q mehr\n:q\n", {"/", "/search?q=%3Aq%20mehr"}, 0},
      {"empty line", "\n:q\n", {"/", "/"}, 1},
      {"full address", prefix + "/pages\n:q\n", {"/", "/pages"}, 0},
      {"foreign address", "ftp://elsewhere/pages\n:q\n", {"/", "/"}, 1},
      {"100 characters", std::string(100, 'x') + "\n:q\n", {"/", "/search?q=" + std::string(100, 'x')}, 0},
      {"101 characters", std::string(101, 'x') + "\n:q\n", {"/", "/"}, 1},
      {"links of the page shown last", "1\n1\n:q\n", {"/", "/pages", "/search?q=1"}, 0},
      {"carriage return and line feed", "2\r\n:q\r\n", {"/", "/guestbook"}, 0},
      {"end of input without :q", "3\n2", {"/", "/sites/" + std::string(32, 'a'), "/search?q=2"}, 0},
      {"longest line", std::string(65535, 'x') + "\n:q\n", {"/", "/"}, 1},
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    // The server keeps its record across the sessions of this loop, so this count marks where the
    // new one begins.
    const std::size_t before = server->requests().size();
    const processResult ran = player({"-terminal"}, session.input);
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
    EXPECT_EQ(ran.standardError, "");
    const auto all = fetched();
    EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                ElementsAreArray(session.pages));

    // Every page is shown in full with its address, and followed by a prompt.
    std::size_t prompts = 0, refused = 0, at = 0;
    while ((at = ran.standardOutput.find(prompt, at)) != std::string::npos) ++prompts, at += prompt.size();
    // The search above left the position at npos, so it must go back to the start before the next
    // one.
    at = 0;
    while ((at = ran.standardOutput.find(refusal, at)) != std::string::npos) ++refused, at += refusal.size();
    // Each page fetched, including one fetched again after a refusal, is followed by exactly one
    // prompt.
    EXPECT_EQ(prompts, session.pages.size());
    EXPECT_EQ(refused, static_cast<std::size_t>(session.refusals));
    // Nothing may be written after the last prompt, whether :q or the end of input closes the
    // session.
    EXPECT_THAT(ran.standardOutput, EndsWith(prompt));
    EXPECT_THAT(ran.standardOutput, HasSubstr(prefix + session.pages.back() + "\n"));
  }
}

// Unlike a refused input, these end the program with status 1. 65536 characters is one more than
// the longest line accepted above, and the last row shows that the limit also holds without a line
// feed.
TEST_F(TerminalReader, FailuresEndTheReader) {
  const struct {
    std::string name;
    std::string input;
    // Part of a regular expression, so the full stop is escaped.
    std::string message;
  } failures[] = {
      {"a status answer", missingPage + "\n:q\n", "Diese Seite wurde nicht gefunden oder ist nicht öffentlich\\."},
      {"an over-long line", std::string(65536, 'x') + "\n:q\n", "Die Eingabezeile ist zu lang\\."},
      {"an over-long last line", std::string(70000, 'x'), "Die Eingabezeile ist zu lang\\."},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const processResult ran = player({"-terminal"}, f.input);
    EXPECT_EQ(ran.exitStatus, 1);
    EXPECT_THAT(ran.standardError, matchesWhole("[0-9/]{10} [0-9:]{8} " + f.message + "\n"));
    // The overview was shown before the failure, and the message goes to standard error only, so
    // standard output still ends with the prompt.
    EXPECT_THAT(ran.standardOutput, EndsWith(prompt));
  }
}

}  // namespace
