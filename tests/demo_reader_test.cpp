// The bundled demo reader as its users meet it: the real program on a port
// the system picks, asked by the player's own fetch and by OpenSSH's client,
// stopped with SIGTERM or by removing its run file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "address/reader_path.h"
#include "answer/reader_document.h"
#include "demo-reader/demo_site.h"
#include "exchange/fetch_page.h"
#include "exchange/request_line.h"
#include "ground/build_constants.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_reader_process.h"

using namespace player;

namespace {

using namespace std::chrono_literals;

const std::string kraeutergarten = "/page/a9c335fc727b2955b27a85daa904d5a5310a2fefb798f0b4985a04aa6ecb84fe";

class DemoReader : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(reader.endpoint().empty()) << "the demo reader did not start"; }

  // The player's own pin: the build pairs it with the demo reader's key.
  pageResult fetch(std::string_view path) const {
    return fetchPageWith(path, {reader.endpoint(), std::string(pinnedHostKey), 10s});
  }

  demoReaderProcess reader{{"-hostkey", DEMO_READER_HOST_KEY_FILE}};
};

struct pathCase {
  std::string path;
  std::string title;  // empty: the status "missing"
};

const pathCase pathCases[] = {
    {"/", "Willkommen im Dorf"},
    {"/pages", "Alle Seiten (1/3)"},
    {"/pages/3", "Alle Seiten (3/3)"},
    {kraeutergarten, "Der Kräutergarten"},
    {"/guestbook", "Gästebuch (1/3)"},
    {"/guestbook/page/2", "Gästebuch (2/3)"},
    {"/guestbook/9a166ef4950758044611371600104e12", "Anna, 3. Mai"},
    {"/sites/9df412d45d391e10ed33f4ec5b26934f", "Das Nachbardorf"},
    {"/search", "Suche"},
    {"/search?q=", "Suche"},
    {"/search?q=quendelbart", "Suche: quendelbart"},
    {"/search/3?q=quendelbart", "Suche: quendelbart"},
    {"/search?q=M%C3%9CHLE", "Suche: MÜHLE"},
    {"/search?q=%5Bx%5D%28%2F%29", "Suche: [x](/)"},
    {"/pages/4", ""},
    {"/page/" + std::string(64, '0'), ""},
    {"/guestbook/page/4", ""},
    {"/guestbook/" + std::string(32, '0'), ""},
    {"/sites/" + std::string(32, '0'), ""},
    {"/search/4?q=quendelbart", ""},
    {"/search/2", ""},
};

TEST_F(DemoReader, ServesEveryPathForm) {
  for (const auto& row : pathCases) {
    const pageResult result = fetch(row.path);
    if (row.title.empty()) {
      ASSERT_FALSE(result.has_value()) << row.path;
      ASSERT_TRUE(std::holds_alternative<readerStatus>(result.error())) << errorMessage(result.error());
      EXPECT_EQ(readerStatusText(std::get<readerStatus>(result.error()).status), "missing") << row.path;
    } else {
      ASSERT_TRUE(result.has_value()) << row.path << ": " << errorMessage(result.error());
      EXPECT_EQ(result->Title, row.title) << row.path;
    }
  }
}

TEST_F(DemoReader, OverviewAndSearch) {
  const pageResult overview = fetch("/");
  ASSERT_TRUE(overview.has_value());
  ASSERT_GE(overview->Links.size(), 3u);
  EXPECT_EQ(overview->Links[0].Path, "/pages");
  EXPECT_EQ(overview->Links[2].Path, "/search?q=quendelbart");
  // Escaped markup shows as its characters and forms no link.
  EXPECT_NE(overview->Text.find("[so]"), std::string::npos);

  const pageResult found = fetch("/search?q=quendelbart");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Links.front().Path, kraeutergarten);
  ASSERT_EQ(found->Links.size(), 4u);  // two hits, the next hits, the overview
  EXPECT_EQ(found->Links[2].Path, "/search/2?q=quendelbart");

  // A search text that looks like markup is shown, not followed.
  const pageResult echoed = fetch("/search?q=%5Bx%5D%28%2F%29");
  ASSERT_TRUE(echoed.has_value());
  EXPECT_NE(echoed->Text.find("„[x](/)“"), std::string::npos);
}

// Every link of the site leads to a page that the player accepts.
TEST_F(DemoReader, EveryLinkLeadsToAPage) {
  std::set<std::string> seen = {"/"};
  std::deque<std::string> next = {"/"};
  while (!next.empty()) {
    const std::string path = next.front();
    next.pop_front();
    const pageResult result = fetch(path);
    ASSERT_TRUE(result.has_value()) << path << ": " << errorMessage(result.error());
    for (const auto& link : result->Links) {
      if (seen.insert(link.Path).second) next.push_back(link.Path);
    }
  }
  EXPECT_GE(seen.size(), 20u);
}

TEST_F(DemoReader, ManyConnectionsAtOnce) {
  std::vector<std::future<pageResult>> fetches;
  for (int i = 0; i < 8; ++i) {
    fetches.push_back(std::async(std::launch::async, [this, i] { return fetch(i % 2 ? "/pages" : "/guestbook"); }));
  }
  for (auto& f : fetches) {
    const pageResult result = f.get();
    EXPECT_TRUE(result.has_value()) << errorMessage(result.error());
  }
}

// OpenSSH's client does the same exchange: a throw-away key, the server key
// checked strictly against a known_hosts file made from it, no configuration.
TEST_F(DemoReader, OpenSshClientDoesTheSameExchange) {
  if (std::system("command -v ssh >/dev/null 2>&1 && command -v ssh-keygen >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "OpenSSH's client is not installed";
  }
  const auto folder = std::filesystem::temp_directory_path() /
                      ("demo-reader-test-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
  std::filesystem::create_directories(folder);
  const auto identity = folder / "id";
  ASSERT_EQ(runProcess("/usr/bin/env", {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", identity.string()})
                .exitStatus,
            0);
  const std::string port = reader.endpoint().substr(reader.endpoint().rfind(':') + 1);
  {
    std::ifstream publicKey(std::string(DEMO_READER_HOST_KEY_FILE) + ".pub");
    std::string type, key;
    publicKey >> type >> key;
    std::ofstream(folder / "known_hosts") << "[127.0.0.1]:" << port << " " << type << " " << key << "\n";
  }
  const std::string request = *readerRequestLine(reader.endpoint(), *parseReaderPath("/"));
  processOptions options;
  options.standardInput = request;
  const processResult ssh = runProcess(
      "/usr/bin/env",
      {"ssh", "-F", "none", "-o", "StrictHostKeyChecking=yes", "-o",
       "UserKnownHostsFile=" + (folder / "known_hosts").string(), "-o", "GlobalKnownHostsFile=/dev/null", "-o",
       "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-i", identity.string(), "-p", port, "-s", "tivra@127.0.0.1",
       "tivra"},
      options);
  std::filesystem::remove_all(folder);

  EXPECT_EQ(ssh.exitStatus, 0) << ssh.standardError;
  EXPECT_EQ(ssh.standardOutput, demoReaderAnswer(request) + "\n");
  const std::string line = ssh.standardOutput.substr(0, ssh.standardOutput.find('\n'));
  const pageResult page = decodeReaderPage(line);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->Title, "Willkommen im Dorf");
}

// A second demo reader on the same endpoint says which one is taken.
TEST_F(DemoReader, ATakenEndpointIsNamedInTheError) {
  const processResult second =
      runProcess(DEMO_READER_BINARY, {"-listen", reader.endpoint(), "-hostkey", DEMO_READER_HOST_KEY_FILE});
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_NE(second.standardError.find("cannot listen on " + reader.endpoint() + ": "), std::string::npos)
      << second.standardError;
  EXPECT_TRUE(fetch("/").has_value());
}

TEST_F(DemoReader, StopsCleanlyOnSigterm) {
  ASSERT_TRUE(fetch("/").has_value());
  EXPECT_EQ(reader.terminate(), 0);
}

// The run file is how a batch file waits for the reader and stops it again:
// it holds the endpoint once connections are taken, and removing it ends the
// reader with status 0 and closes its port.
TEST(DemoReaderRunFile, ShowsTheRunAndItsRemovalStopsTheReader) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("demo-reader-run-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
  demoReaderProcess reader{{"-hostkey", DEMO_READER_HOST_KEY_FILE, "-runfile", file.string()}};
  ASSERT_FALSE(reader.endpoint().empty()) << reader.errorOutput();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  std::string written;
  std::getline(std::ifstream(file), written);
  EXPECT_EQ(written, reader.endpoint());
  const auto fetch = [&] { return fetchPageWith("/", {reader.endpoint(), std::string(pinnedHostKey), 10s}); };
  ASSERT_TRUE(fetch().has_value());

  std::filesystem::remove(file);
  EXPECT_EQ(reader.waitForExit(10s), 0) << reader.errorOutput();
  EXPECT_FALSE(fetch().has_value());
}

TEST(DemoReaderRunFile, AFileThatCannotBeWrittenStopsTheStart) {
  const auto file = std::filesystem::temp_directory_path() / "no-such-folder-of-the-demo-reader" / "run";
  const processResult started = runProcess(
      DEMO_READER_BINARY, {"-listen", "127.0.0.1:0", "-hostkey", DEMO_READER_HOST_KEY_FILE, "-runfile", file.string()});
  EXPECT_EQ(started.exitStatus, 1);
  EXPECT_NE(started.standardError.find("cannot write the run file"), std::string::npos) << started.standardError;
}

// A request that is no request line gets the status "error".
TEST(DemoSite, MalformedRequests) {
  for (const std::string request : {"", "{}\n", "[1]\n", R"({"tivra":2,"method":"get","path":"/"})" "\n",
                                    R"({"tivra":1,"method":"put","path":"/"})" "\n",
                                    R"({"tivra":1,"method":"get","path":"/"})"}) {
    const pageResult answer = decodeReaderPage(demoReaderAnswer(request));
    ASSERT_FALSE(answer.has_value()) << request;
    ASSERT_TRUE(std::holds_alternative<readerStatus>(answer.error())) << request;
    EXPECT_EQ(readerStatusText(std::get<readerStatus>(answer.error()).status), "error") << request;
  }
}

}  // namespace
