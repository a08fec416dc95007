// The browser mode under load and against faulty readers, as the player runs
// it: the real server, handler, fetch slots and SSH fetch, with real HTTP
// clients on 127.0.0.1 and in-process reader servers. Every loop is bounded
// in count, and every wait in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_mode.h"
#include "html/page_template.h"
#include "tests/support/fetch_gate.h"
#include "tests/support/open_handles.h"
#include "tests/support/reader_servers.h"

using namespace player;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Generous for a loaded CI machine; a fetch that hangs fails the test here
// rather than at the CTest time-out.
constexpr auto answerWait = 20s;

// The browser mode on a thread of its own, with the fetch the test gives
// it; stopped with the page's own stop request at the end.
class runningPlayer {
 public:
  explicit runningPlayer(pageFetcher fetch) {
    (void)preparePageTemplate();
    browserModeParts parts;
    parts.fetchPage = std::move(fetch);
    parts.print = [this](std::string_view text) {
      const std::lock_guard lock(mutex_);
      if (url_.empty()) url_ = std::string(text);
      printed_.notify_all();
      return true;
    };
    serving_ = std::thread([this, parts] { served_ = browserModeWith("/", browserStart::addressOnly, parts); });
    std::unique_lock lock(mutex_);
    printed_.wait_for(lock, answerWait, [this] { return !url_.empty(); });
    // "http://127.0.0.1:PORT/" and a line feed.
    const auto colon = url_.rfind(':');
    if (colon != std::string::npos) port_ = static_cast<unsigned short>(std::stoi(url_.substr(colon + 1)));
  }

  ~runningPlayer() {
    if (port_ != 0) (void)request(http::verb::post, "/beenden", {{"Origin", "http://" + host()}});
    serving_.join();
  }

  unsigned short port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const outcome& served() const { return served_; }

  // One request on a connection of its own; the status, 0 when no answer came.
  int request(http::verb method, std::string_view target,
              const std::map<std::string, std::string>& fields = {}) const {
    asio::io_context io;
    int status = 0;
    auto exchange = std::make_shared<pageExchange>(io, port_, host(), method, target, fields);
    exchange->start([&](int answered) { status = answered; });
    io.run_for(answerWait);
    return status;
  }
  int get(std::string_view target) const { return request(http::verb::get, target); }

  // One HTTP exchange on its own connection, run on a caller's io_context.
  class pageExchange : public std::enable_shared_from_this<pageExchange> {
   public:
    pageExchange(asio::io_context& io, unsigned short port, const std::string& host, http::verb method,
                 std::string_view target, const std::map<std::string, std::string>& fields)
        : stream_(io), endpoint_(asio::ip::make_address_v4("127.0.0.1"), port) {
      request_.method(method);
      request_.target(beast::string_view(target.data(), target.size()));
      request_.version(11);
      request_.set(http::field::host, host);
      for (const auto& [name, value] : fields) request_.set(name, value);
      request_.prepare_payload();
    }

    void start(std::function<void(int status)> done) {
      done_ = std::move(done);
      stream_.expires_after(answerWait);
      stream_.async_connect(endpoint_, [self = shared_from_this()](beast::error_code error) {
        if (error) return self->done_(0);
        http::async_write(self->stream_, self->request_, [self](beast::error_code error, std::size_t) {
          if (error) return self->done_(0);
          http::async_read(self->stream_, self->buffer_, self->response_, [self](beast::error_code error, std::size_t) {
            self->done_(error ? 0 : self->response_.result_int());
          });
        });
      });
    }

   private:
    beast::tcp_stream stream_;
    tcp::endpoint endpoint_;
    http::request<http::empty_body> request_;
    beast::flat_buffer buffer_;
    http::response<http::string_body> response_;
    std::function<void(int)> done_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable printed_;
  std::string url_;
  unsigned short port_ = 0;
  outcome served_;
  std::thread serving_;
};

pageFetcher fetchFrom(const runningReader& reader, std::chrono::milliseconds deadline = 10s) {
  const fetchSettings settings = reader.settings(deadline);
  return [settings](std::string_view path) { return fetchPageWith(path, settings); };
}

TEST(Load, APageIsServedBesideAThousandIdleAndSlowConnections) {
  constexpr int heldConnections = 1000;
  ASSERT_TRUE(raiseOpenFileLimit(2 * heldConnections + 256)) << "the open-file limit cannot be raised";
  const std::size_t handlesBefore = openHandleCount();
  {
    const auto reader = startDemoReader(freshHostKey());
    runningPlayer player(fetchFrom(reader));
    ASSERT_NE(player.port(), 0);

    // Half of them say nothing, half stop in the middle of their header.
    asio::io_context io;
    std::vector<tcp::socket> held;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), player.port());
    const std::string partialHeader = "GET / HTTP/1.1\r\nHost: " + player.host() + "\r\nX-Slow: ";
    for (int i = 0; i < heldConnections; ++i) {
      tcp::socket socket(io);
      beast::error_code error;
      socket.connect(endpoint, error);
      ASSERT_FALSE(error) << "connection " << i << ": " << error.message();
      if (i % 2 == 1) asio::write(socket, asio::buffer(partialHeader), error);
      ASSERT_FALSE(error) << "connection " << i << ": " << error.message();
      held.push_back(std::move(socket));
    }

    EXPECT_EQ(player.get("/"), 200);
    EXPECT_EQ(player.get("/favicon.ico"), 204);

    // Each held connection is closed by the server once its header time is
    // up; none stays open for good.
    int closedByServer = 0;
    std::vector<std::array<char, 64>> scratch(held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
      held[i].async_read_some(asio::buffer(scratch[i]), [&closedByServer](beast::error_code error, std::size_t) {
        if (error) ++closedByServer;
      });
    }
    io.run_for(answerWait);
    EXPECT_EQ(closedByServer, heldConnections);
    held.clear();

    EXPECT_EQ(player.get("/pages"), 200);
  }
  // The player and the reader have stopped (the reader joins the threads of
  // its connections): every descriptor they and the held connections took is
  // given back, whenever the reader's side noticed that the player left.
  EXPECT_EQ(openHandleCount(), handlesBefore);
}

TEST(Load, ABurstFetchesTwoPagesRefusesTheRestAndLeaksNoSlot) {
  constexpr int burst = 24;
  const auto reader = startDemoReader(freshHostKey());
  fetchGate gate(fetchFrom(reader));
  runningPlayer player([&gate](std::string_view path) { return gate.fetch(path); });
  ASSERT_NE(player.port(), 0);

  std::mutex mutex;
  std::condition_variable answered;
  std::vector<int> statuses;
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  for (int i = 0; i < burst; ++i) {
    auto exchange = std::make_shared<runningPlayer::pageExchange>(io, player.port(), player.host(), http::verb::get,
                                                                  "/pages", std::map<std::string, std::string>{});
    exchange->start([&](int status) {
      const std::lock_guard lock(mutex);
      statuses.push_back(status);
      answered.notify_all();
    });
  }
  std::thread client([&io] { io.run_for(2 * answerWait); });
  const auto waitForAnswers = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return answered.wait_for(lock, answerWait, [&] { return statuses.size() >= count; });
  };

  // Two take the slots and wait at the gate; every other one is refused at
  // once, without waiting for them.
  EXPECT_TRUE(gate.waitForArrived(2, answerWait));
  EXPECT_TRUE(waitForAnswers(burst - 2));
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), burst - 2);
  }
  EXPECT_EQ(gate.arrived(), 2);

  gate.open();
  EXPECT_TRUE(waitForAnswers(burst));
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 2);
  }
  work.reset();
  client.join();

  // Both slots are back: two more fetch one after the other, and a third
  // beside nothing else does too.
  EXPECT_EQ(player.get("/pages"), 200);
  EXPECT_EQ(player.get("/"), 200);
  EXPECT_EQ(gate.arrived(), 4);
}

// One faulty or answering reader per row, each behind a path of its own.
struct faultRow {
  std::string name;
  readerServerBehaviour behaviour;
  int status;
};

std::vector<faultRow> faultRows() {
  const std::string page = pageLine("Seite", "Text [Seiten](/pages)");
  const std::string halfPage = page.substr(0, page.size() / 2);
  const auto answered = [](std::string_view line) { return scriptedBehaviour(cleanAnswer(line)); };
  readerServerBehaviour silent;  // takes the request and never answers
  readerServerBehaviour stalledHandshake;
  stalledHandshake.stallHandshake = true;
  return {
      {"a page", answered(page), 200},
      {"busy", answered(R"({"tivra":1,"status":"busy","retry":5})"), 503},
      {"denied", answered(R"({"tivra":1,"status":"denied"})"), 403},
      {"missing", answered(R"({"tivra":1,"status":"missing"})"), 404},
      {"error", answered(R"({"tivra":1,"status":"error","message":"x"})"), 502},
      {"an invalid document", answered(R"({"tivra":2,"status":"missing"})"), 502},
      {"dies mid-answer", scriptedBehaviour({sendBytes(halfPage), flushOutput(), closeChannel()}), 502},
      {"is killed mid-answer",
       scriptedBehaviour({sendBytes(halfPage), exitSignal("KILL"), endOfFile(), closeChannel()}), 502},
      {"ends without an exit status", scriptedBehaviour({sendLine(page), endOfFile(), closeChannel()}), 502},
      {"exits with status 1", scriptedBehaviour({sendLine(page), exitWith(1), endOfFile(), closeChannel()}), 502},
      {"fills stderr to its bound",
       scriptedBehaviour({sendErrorBytes(4096), flushOutput(), sendLine(page), exitWith(0), endOfFile(), closeChannel()}),
       200},
      {"floods stderr",
       scriptedBehaviour({sendErrorBytes(1 << 20), flushOutput(), sendLine(page), exitWith(0), endOfFile(), closeChannel()}),
       502},
      {"stalls after the request", silent, 502},
      {"stalls in the handshake", stalledHandshake, 502},
  };
}

TEST(Load, FaultyReadersGetTheirStatusAndThePlayerKeepsServing) {
  constexpr auto deadline = 1500ms;  // the stalling rows end at it
  const auto rows = faultRows();
  std::vector<runningReader> readers;
  std::map<std::string, fetchSettings> byPath;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<sshKey> keys;
    keys.push_back(freshHostKey());
    readers.push_back(startReader(std::move(keys), rows[i].behaviour));
    byPath["/pages/" + std::to_string(i + 1)] = readers.back().settings(deadline);
  }
  runningPlayer player([&byPath](std::string_view path) { return fetchPageWith(path, byPath.at(std::string(path))); });
  ASSERT_NE(player.port(), 0);

  // Twice, so that every fault also meets a player that has seen all of them.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(player.get("/pages/" + std::to_string(i + 1)), rows[i].status) << rows[i].name << ", round " << round;
    }
  }
  EXPECT_EQ(player.get("/favicon.ico"), 204);
}

TEST(Load, StalledFetchesGiveTheirSlotsBackAtTheirDeadline) {
  readerServerBehaviour silent;
  std::vector<sshKey> stallKeys;
  stallKeys.push_back(freshHostKey());
  const auto stalling = startReader(std::move(stallKeys), silent);
  const auto demo = startDemoReader(freshHostKey());
  const fetchSettings stalled = stalling.settings(2s);
  const fetchSettings answering = demo.settings(10s);
  fetchGate gate([&](std::string_view path) {
    return fetchPageWith(path, path == "/pages" ? stalled : answering);
  });
  runningPlayer player([&gate](std::string_view path) { return gate.fetch(path); });
  ASSERT_NE(player.port(), 0);
  gate.open();

  std::vector<int> statuses(2, 0);
  std::vector<std::thread> stalledRequests;
  for (int& status : statuses) stalledRequests.emplace_back([&] { status = player.get("/pages"); });
  ASSERT_TRUE(gate.waitForArrived(2, answerWait));
  EXPECT_EQ(player.get("/"), 429);
  for (auto& request : stalledRequests) request.join();
  EXPECT_EQ(statuses, (std::vector<int>{502, 502}));
  EXPECT_EQ(player.get("/"), 200);
  EXPECT_EQ(player.get("/"), 200);
}

}  // namespace
