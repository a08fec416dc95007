// The browser mode as a whole: in-process with a clock, browser start and
// fetch that the test controls, and as the real program on its port.
#include "browser/browser_mode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "html/page_template.h"
#include "tests/support/demo_reader_process.h"
#include "tests/support/http_client.h"
#include "tests/support/local_url.h"
#include "tests/support/quick_page.h"
#include "tests/support/started_player.h"

using namespace player;

namespace {

using namespace std::chrono_literals;
using steadyClock = std::chrono::steady_clock;

constexpr std::string_view fallbackLine = "Öffne die lokale Adresse oben oder starte mit -terminal.\n";

// browserModeWith on a thread of its own; what it prints is collected. With
// laterLinesFail, every line after the first cannot be written.
class inProcessPlayer {
 public:
  inProcessPlayer(std::string path, browserStart start, browserModeParts parts, bool laterLinesFail = false) {
    (void)preparePageTemplate();
    parts.print = [this, laterLinesFail](std::string_view text) {
      const std::lock_guard lock(mutex_);
      if (laterLinesFail && !output_.empty()) return false;
      output_ += text;
      printed_.notify_all();
      return true;
    };
    running_ = std::async(std::launch::async, [path = std::move(path), start, parts = std::move(parts)] {
      return browserModeWith(path, start, parts);
    });
    std::unique_lock lock(mutex_);
    if (!printed_.wait_for(lock, 5s, [&] { return output_.find('\n') != std::string::npos; })) {
      throw std::runtime_error("no local URL printed");
    }
    url_ = output_.substr(0, output_.find('\n'));
    port_ = portOf(url_);
  }
  ~inProcessPlayer() {
    if (!running_.valid()) return;
    (void)sendAndReceive(port_, stopRequest(port_));
    running_.wait();
  }

  const std::string& url() const { return url_; }
  unsigned short port() const { return port_; }
  std::string output() {
    const std::lock_guard lock(mutex_);
    return output_;
  }
  std::optional<outcome> ended(std::chrono::milliseconds timeout) {
    if (running_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return running_.get();
  }
  std::optional<httpAnswer> get(std::string_view target) const {
    return sendAndReceive(port_, getRequest(target, hostOf(port_)));
  }

 private:
  std::mutex mutex_;
  std::condition_variable printed_;
  std::string output_;
  std::string url_;
  unsigned short port_ = 0;
  std::future<outcome> running_;
};

// A fallback line that cannot be written is only a hint lost: the URL line
// is out, and serving goes on.
TEST(BrowserMode, PrintsTheUrlAndStartsTheBrowserOrSaysHowToOpenIt) {
  struct row {
    bool local;
    bool launchWorks;
    bool fallbackWritable;
    std::string afterUrl;
    bool launched;
  };
  const std::vector<row> rows{
      {true, true, true, "", false},
      {false, true, true, "", true},
      {false, false, true, std::string(fallbackLine), true},
      {false, false, false, "", true},
  };
  for (const auto& [local, launchWorks, fallbackWritable, afterUrl, launched] : rows) {
    SCOPED_TRACE(std::string(local ? "-local" : "browser") + (launchWorks ? ", start works" : ", start fails") +
                 (fallbackWritable ? "" : ", output fails after the URL line"));
    auto launchedWith = std::make_shared<std::string>();
    browserModeParts parts;
    parts.fetchPage = quickPage;
    parts.launch = [launchedWith, works = launchWorks](std::string_view url, std::function<void()>) -> outcome {
      *launchedWith = url;
      if (!works) return fail("Windows-Systemordner fehlt");
      return {};
    };
    inProcessPlayer player("/search?q=Hallo", local ? browserStart::addressOnly : browserStart::launch, parts,
                           !fallbackWritable);
    EXPECT_EQ(player.url(), "http://" + hostOf(player.port()) + "/search?q=Hallo");

    // The server runs whatever became of the browser.
    const auto page = player.get("/search?q=Hallo");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const auto stopped = sendAndReceive(player.port(), stopRequest(player.port()));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 200);
    const auto ended = player.ended(5s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->has_value());
    EXPECT_EQ(player.output(), player.url() + "\n" + afterUrl);
    EXPECT_EQ(*launchedWith, launched ? player.url() : "");
  }
}

// xdg-open on a machine without a browser starts and then fails: the
// fallback line follows the URL line then, written from the thread that
// waited for it, and serving goes on. Once browser mode has ended, a late
// failure writes nothing.
TEST(BrowserMode, ABrowserStartThatFailsLaterWritesTheFallbackWhileServing) {
  for (const bool whileServing : {true, false}) {
    SCOPED_TRACE(whileServing ? "fails while serving" : "fails after the end");
    auto failure = std::make_shared<std::promise<std::function<void()>>>();
    browserModeParts parts;
    parts.fetchPage = quickPage;
    parts.launch = [failure](std::string_view, std::function<void()> whenItFails) -> outcome {
      failure->set_value(std::move(whenItFails));
      return {};
    };
    inProcessPlayer player("/", browserStart::launch, parts);
    auto reported = failure->get_future();
    ASSERT_EQ(reported.wait_for(5s), std::future_status::ready);
    const auto failLater = [whenItFails = reported.get()] { std::thread(whenItFails).join(); };
    EXPECT_EQ(player.output(), player.url() + "\n");

    if (whileServing) {
      failLater();
      EXPECT_EQ(player.output(), player.url() + "\n" + std::string(fallbackLine));
      const auto page = player.get("/pages");
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 200);
    }
    (void)sendAndReceive(player.port(), stopRequest(player.port()));
    const auto ended = player.ended(5s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->has_value());
    if (!whileServing) failLater();
    EXPECT_EQ(player.output(), player.url() + "\n" + (whileServing ? std::string(fallbackLine) : ""));
  }
}

// Without the URL line nobody can find the server: browser mode ends at
// once with the output's failure, and no browser is started.
TEST(BrowserMode, AUrlLineThatCannotBeWrittenEndsIt) {
  browserModeParts parts;
  parts.fetchPage = quickPage;
  // The URL is kept for the stop, should the mode serve all the same.
  std::promise<std::string> url;
  parts.print = [&url](std::string_view text) {
    url.set_value(std::string(text.substr(0, text.find('\n'))));
    return false;
  };
  auto launched = std::make_shared<std::atomic<bool>>(false);
  parts.launch = [launched](std::string_view, std::function<void()>) -> outcome {
    *launched = true;
    return {};
  };
  auto running = std::async(std::launch::async, [parts] { return browserModeWith("/", browserStart::launch, parts); });
  if (running.wait_for(5s) != std::future_status::ready) {
    const unsigned short port = portOf(url.get_future().get());
    (void)sendAndReceive(port, stopRequest(port));
    FAIL() << "still serving without its URL line";
  }
  const outcome ended = running.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "Die Ausgabe konnte nicht geschrieben werden.");
  EXPECT_FALSE(*launched);
}

// A clock the test moves and a watchdog that looks every 10 ms.
struct idleSetup {
  static constexpr std::int64_t start = 1'700'000'000;
  std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(start);
  browserModeParts parts() const {
    browserModeParts made;
    made.fetchPage = quickPage;
    made.watchdog = {10ms, 1800};
    made.clock = [now = now] { return now->load(); };
    return made;
  }
};

TEST(BrowserMode, RequestsWithoutAFetchDoNotDelayTheIdleStop) {
  idleSetup idle;
  inProcessPlayer player("/", browserStart::addressOnly, idle.parts());
  *idle.now = idleSetup::start + 1000;
  for (const std::string target : {"/favicon.ico", "/finden?q=Hallo", "/beenden", "/search?q=Hallo+Welt"}) {
    const auto answer = player.get(target);
    ASSERT_TRUE(answer) << target;
    EXPECT_NE(answer->status, 200) << target;
  }
  *idle.now = idleSetup::start + 1800;
  const auto ended = player.ended(3s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->has_value());
}

TEST(BrowserMode, APageFetchDelaysTheIdleStop) {
  idleSetup idle;
  inProcessPlayer player("/", browserStart::addressOnly, idle.parts());
  *idle.now = idleSetup::start + 29 * 60;
  const auto page = player.get("/pages");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  *idle.now = idleSetup::start + 29 * 60 + 1799;
  EXPECT_FALSE(player.ended(200ms));
  *idle.now = idleSetup::start + 29 * 60 + 1800;
  const auto ended = player.ended(3s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->has_value());
}

// The real program ----------------------------------------------------------

// A reader endpoint that takes connections into its queue and never says a
// word, so that a fetch from it hangs until its own deadline.
class silentEndpoint {
 public:
  silentEndpoint() : acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {}
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

TEST(PlayerProgram, LocalPrintsOnlyTheUrlAndTheStopEndsItWithStatusZero) {
  startedPlayer player(PLAYER_BINARY, {"-local"});
  EXPECT_EQ(player.url, "http://" + hostOf(player.port) + "/");
  const auto icon = sendAndReceive(player.port, getRequest("/favicon.ico", hostOf(player.port)));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 204);

  const auto stopped = sendAndReceive(player.port, stopRequest(player.port));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 200);
  EXPECT_EQ(stopped->body, "Player beendet. Du kannst diesen Tab schließen.\n");
  EXPECT_EQ(player.process.waitForExit(5s), 0);
  EXPECT_EQ(player.process.unreadOutput(), "");
  EXPECT_EQ(player.process.errorOutput(), "");
}

TEST(PlayerProgram, AStartedAddressBecomesTheUrlsReaderPath) {
  startedPlayer player(PLAYER_BINARY, {"-local", "Hallo"});
  EXPECT_TRUE(player.url.ends_with("/search?q=Hallo")) << player.url;
  (void)sendAndReceive(player.port, stopRequest(player.port));
  EXPECT_EQ(player.process.waitForExit(5s), 0);
}

// A page fetch that hangs holds its connection; the stop waits for it about
// three seconds and the process then ends all the same, with status 0.
TEST(PlayerProgram, StopEndsTheProgramWithinTheGraceEvenWithAFetchRunning) {
  const silentEndpoint reader;
  startedPlayer player(PLAYER_TEST_ENDPOINT_BINARY, {"-local"}, {{"PLAYER_TEST_READER_ENDPOINT", reader.endpoint()}});
  httpClient waiting(player.port);
  ASSERT_TRUE(waiting.send(getRequest("/pages", hostOf(player.port))));
  EXPECT_FALSE(waiting.receive(300ms));  // the fetch hangs

  const auto start = steadyClock::now();
  const auto stopped = sendAndReceive(player.port, stopRequest(player.port));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 200);
  EXPECT_EQ(player.process.waitForExit(8s), 0);
  const auto took = steadyClock::now() - start;
  EXPECT_GE(took, 2500ms);
  EXPECT_LE(took, 5s);
  EXPECT_TRUE(waiting.closedWithin(1s));
}

#ifdef DEMO_READER_BINARY
TEST(PlayerProgram, ShowsTheDemoReadersPages) {
  const demoReaderProcess reader;
  ASSERT_FALSE(reader.endpoint().empty()) << reader.errorOutput();
  startedPlayer player(PLAYER_TEST_ENDPOINT_BINARY, {"-local", "/pages"},
                       {{"PLAYER_TEST_READER_ENDPOINT", reader.endpoint()}});
  EXPECT_TRUE(player.url.ends_with("/pages"));
  const auto page = sendAndReceive(player.port, getRequest("/pages", hostOf(player.port)), 10s);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->field("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find(" · K-ARO_TIVRA</title>"), std::string::npos);
  EXPECT_NE(page->body.find("SSH verbunden"), std::string::npos);
  (void)sendAndReceive(player.port, stopRequest(player.port));
  EXPECT_EQ(player.process.waitForExit(5s), 0);
}
#endif

}  // namespace
