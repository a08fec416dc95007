// Hostile local clients against the real player in browser mode: raw-socket
// connections (plain POSIX sockets, none of the project's HTTP code) whose
// refused body never ends its framing or arrives drop by drop, that flood
// the player after its last answer or before their request line, that take
// large pages and stay, that never read their answers, or that hold more
// connections than the player takes. Each one is cut off, at once by a byte
// bound or the linger after the last answer, or at the latest by its time
// limit; the player's peak resident memory stays within its bound, and it
// answers another connection meanwhile. Every test has a player of its own,
// so they can run side by side.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/local_url.h"
#include "tests/support/open_handles.h"
#include "tests/support/reader_servers.h"
#include "tests/support/started_player.h"

using namespace player;

namespace {

using namespace std::chrono_literals;
using steadyClock = std::chrono::steady_clock;

// The player's time limits for a request's header and for the whole
// request, and what a loaded machine may add to them.
constexpr auto headerLimit = 5s;
constexpr auto readLimit = 8s;
constexpr auto slack = 1s;
// A byte bound, or the half second after a last answer, cuts a connection
// off long before any time limit.
constexpr auto cutOffEarly = 3s;
// What a row that could fill the player's memory sends at most: far more
// than the player may keep.
constexpr std::size_t memoryFillBytes = 64u << 20;
constexpr std::size_t unbounded = static_cast<std::size_t>(-1);
// How much the player's peak resident memory may grow during a row that
// only sends, and the most it may reach whatever local clients do.
constexpr std::int64_t memoryGrowthKiB = 16 * 1024;
// Under AddressSanitizer its allocator and shadow memory take about 44 MiB
// from the start, and red zones add to each block (freed blocks are not
// kept back, see playerEnvironment).
#ifdef __SANITIZE_ADDRESS__
constexpr std::int64_t residentBoundKiB = (64 + 48) * 1024;
#else
constexpr std::int64_t residentBoundKiB = 64 * 1024;
#endif

std::map<std::string, std::string> playerEnvironment(std::map<std::string, std::string> environment = {}) {
#ifdef __SANITIZE_ADDRESS__
  // Freed blocks held in quarantine would count as memory the player holds.
  const char* options = std::getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] = std::string(options ? options : "") + ":quarantine_size_mb=0";
#endif
  return environment;
}

// A kernel figure of the process from /proc, in KiB ("VmHWM", "VmRSS").
std::int64_t memoryKiB(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":")) return std::stoll(line.substr(name.size() + 1));
  }
  throw std::runtime_error("no " + name + " for process " + std::to_string(pid));
}

std::size_t openDescriptors(pid_t pid) {
  const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// Each test reports the player's peak, so that a run shows the figures.
void expectWithinResidentBound(pid_t pid, std::string_view what) {
  const std::int64_t peak = memoryKiB(pid, "VmHWM");
  std::cout << what << ": peak resident memory " << peak / 1024 << " MiB (" << peak << " KiB)\n";
  EXPECT_LE(peak, residentBoundKiB) << what << ": peak resident memory " << peak << " KiB";
}

// How much of an answer a client reads: its status line only, or all of it.
enum class reading { statusLine, wholeAnswer };

// A TCP connection on a bare socket. For a flood it sends what it is given
// as fast as the player takes it, drops what the player answers, and notes
// when the player has closed the connection. The player's end of sending
// alone (after a last answer) is a close only to a client that no longer
// sends; one that still sends sees the close when sending fails. For an
// exchange it reads answers, or only the start of one.
class rawConnection {
 public:
  // A client that means to stop reading asks for a small receive window.
  enum class window { usual, small };

  explicit rawConnection(unsigned short port, window size = window::usual)
      : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (socket_ < 0) throw std::runtime_error("no socket: " + std::to_string(errno));
    if (size == window::small) {
      const int smallest = 1024;  // the kernel keeps its own minimum
      (void)setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(socket_);
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    const int on = 1;
    (void)setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~rawConnection() { ::close(socket_); }
  rawConnection(const rawConnection&) = delete;
  rawConnection& operator=(const rawConnection&) = delete;

  // Sends all of bytes unless the player closes first or the time is up;
  // true when all went out.
  bool send(std::string_view bytes, steadyClock::time_point until) {
    while (!bytes.empty() && !closed_) {
      if (!wait(POLLOUT, until)) return false;
      const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
      } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        noteClosed(steadyClock::now());  // reset or broken: the player has closed
      }
    }
    return bytes.empty() && !closed_;
  }

  // Waits until the player has closed the connection or the time is up. A
  // FIN that arrives while waiting here is the close; one that came while
  // sending leaves it to the next send to find out whether the player still
  // reads.
  bool closedBy(steadyClock::time_point until) {
    if (closed_ || sendingEnded_) return closed_;
    if (!wait(0, until) && sendingEnded_) noteClosed(sendingEndedAt_);
    return closed_;
  }

  // When the close was seen.
  std::optional<steadyClock::time_point> closedAt() const { return closed_ ? std::optional(closedAt_) : std::nullopt; }

  // The status of the next answer, read as far as asked (a whole answer by
  // its Content-Length, what follows kept for the next one); nothing when
  // the connection ended or the time ran out first. A status line alone is
  // all a client that stops reading takes.
  std::optional<int> receive(reading part, steadyClock::time_point until) {
    const auto lineEnd = readUntil([&] { return received_.find("\r\n"); }, until);
    if (!lineEnd || !received_.starts_with("HTTP/1.1 ") || received_.size() < 12) return std::nullopt;
    const int status = std::stoi(received_.substr(9, 3));
    if (part == reading::statusLine) return status;
    const auto headerEnd = readUntil([&] { return received_.find("\r\n\r\n"); }, until);
    if (!headerEnd) return std::nullopt;
    const std::string header = lowered(received_.substr(0, *headerEnd));
    const auto length = header.find("\r\ncontent-length: ");
    const std::size_t bodyBytes = length == std::string::npos ? 0 : std::stoul(header.substr(length + 18));
    const std::size_t total = *headerEnd + 4 + bodyBytes;
    if (!readUntil([&] { return received_.size() >= total ? total : std::string::npos; }, until)) return std::nullopt;
    received_.erase(0, total);
    return status;
  }

 private:
  // Waits until the socket can take more (wanted POLLOUT) or, with nothing
  // wanted, until the player ends its sending; takes in whatever the player
  // sends on the way. False when the connection closed, the player's
  // sending ended while nothing was wanted, or the time ran out.
  bool wait(short wanted, steadyClock::time_point until) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steadyClock::now());
      if (left.count() <= 0 || closed_) return false;
      const short events = static_cast<short>(wanted | (sendingEnded_ ? 0 : POLLIN));
      if (events == 0) return false;
      pollfd watched{socket_, events, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw std::runtime_error("poll failed");
      if (ready == 0) continue;
      if (!sendingEnded_ && (watched.revents & (POLLIN | POLLHUP | POLLERR))) {
        char scratch[4096];
        const ssize_t got = ::recv(socket_, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got == 0) {
          sendingEnded_ = true;
          sendingEndedAt_ = steadyClock::now();
          if (wanted == 0) return false;
        } else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          noteClosed(steadyClock::now());
          return false;
        }
      }
      // An error or hang-up is for the send to find out.
      if (wanted != 0 && (watched.revents & (wanted | POLLHUP | POLLERR))) return true;
    }
  }

  static std::string lowered(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  }

  // Reads into received_ until found() gives a position; that position, or
  // nothing when the connection ended or the time ran out first.
  template <class finder>
  std::optional<std::size_t> readUntil(finder found, steadyClock::time_point until) {
    for (;;) {
      if (const std::size_t at = found(); at != std::string::npos) return at;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steadyClock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd watched{socket_, POLLIN, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      char scratch[65536];
      const ssize_t got = ::recv(socket_, scratch, sizeof scratch, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        noteClosed(steadyClock::now());
        return std::nullopt;
      }
      if (got > 0) received_.append(scratch, static_cast<std::size_t>(got));
    }
  }

  void noteClosed(steadyClock::time_point at) {
    if (closed_) return;
    closed_ = true;
    closedAt_ = at;
  }

  int socket_;
  bool closed_ = false;
  steadyClock::time_point closedAt_;
  bool sendingEnded_ = false;  // the player's FIN has arrived
  steadyClock::time_point sendingEndedAt_;
  std::string received_;  // of an exchange, not yet taken as an answer
};

// One hostile client: a GET for the icon (refused with 403 when it has a
// body), or no request at all, and then bytes that never finish it: first
// once, then piece again and again.
enum class opening { iconRequest, nothing };
// Where the player cuts it off: at once by a byte bound or the linger, or at
// the header or the read limit.
enum class cutOff { early, atHeaderLimit, atReadLimit };

struct attack {
  std::string id;  // the test's name
  opening request;
  std::string fields;
  std::string first;
  std::string piece;
  std::chrono::milliseconds pause;  // between pieces
  std::size_t sendAtMost;
  cutOff closed;
};

// Rows print by name, not as bytes.
void PrintTo(const attack& row, std::ostream* out) { *out << row.id; }

std::string repeated(const std::string& unit, std::size_t atLeast) {
  std::string text;
  while (text.size() < atLeast) text += unit;
  return text;
}

const std::vector<attack>& attacks() {
  const auto icon = opening::iconRequest;
  static const std::vector<attack> rows{
      {"EndlessChunkExtension", icon, "Transfer-Encoding: chunked\r\n", "1;", std::string(64 * 1024, 'a'), 0ms,
       memoryFillBytes, cutOff::early},
      {"EndlessTrailer", icon, "Transfer-Encoding: chunked\r\n", "1\r\na\r\n0\r\nX-Trailer: ",
       std::string(64 * 1024, 'a'), 0ms, memoryFillBytes, cutOff::early},
      {"SmallChunksWithLongExtensions", icon, "Transfer-Encoding: chunked\r\n", "",
       repeated("1;" + std::string(4000, 'e') + "\r\na\r\n", 64 * 1024), 0ms, memoryFillBytes, cutOff::early},
      {"SlowlyDrippedChunks", icon, "Transfer-Encoding: chunked\r\n", "", "1\r\na\r\n", 100ms, unbounded,
       cutOff::atReadLimit},
      {"SlowlyDrippedDeclaredBody", icon, "Content-Length: 100000\r\n", "", "a", 100ms, unbounded,
       cutOff::atReadLimit},
      // The player reads on after its last answer only to close cleanly; a
      // flood that it drops as it reads does not keep it reading.
      {"FloodAfterTheLastAnswer", icon, "Connection: close\r\n", "", std::string(64 * 1024, 'x'), 0ms, unbounded,
       cutOff::early},
      // Empty lines before a request line are skipped, but only within the
      // header's bytes and time.
      {"EndlessEmptyLines", opening::nothing, "", "", repeated("\r\n", 64 * 1024), 0ms, unbounded, cutOff::early},
      {"SlowlyDrippedEmptyLines", opening::nothing, "", "", "\r\n", 100ms, unbounded, cutOff::atHeaderLimit},
  };
  return rows;
}

// The real program in browser mode, without a browser; stopped with the
// page's own stop request at the end.
class playerProcess {
 public:
  playerProcess() : player_(PLAYER_BINARY, {"-local"}, playerEnvironment()) {}
  // The test build, fetching from the given reader.
  explicit playerProcess(const runningReader& reader)
      : player_(PLAYER_TEST_ENDPOINT_BINARY, {"-local"},
                playerEnvironment({{"PLAYER_TEST_READER_ENDPOINT", reader.endpoint()}})) {}
  // Started with the soft limit on open files that a usual desktop session
  // hands its programs (the hard one stays as it is).
  struct desktopFileLimit {};
  explicit playerProcess(desktopFileLimit)
      : player_("/bin/sh", {"-c", "ulimit -S -n 1024 && exec \"$0\" -local", PLAYER_BINARY}, playerEnvironment()) {}

  unsigned short port() const { return player_.port; }
  std::string host() const { return hostOf(port()); }
  pid_t pid() const { return player_.process.pid(); }
  // Whether the icon is answered on a connection of its own within the time.
  bool answersIcon(std::chrono::milliseconds within) const {
    const auto answer = sendAndReceive(port(), getRequest("/favicon.ico", host()), within);
    return answer && answer->status == 204;
  }
  std::optional<int> stop() {
    (void)sendAndReceive(port(), stopRequest(port()));
    return player_.process.waitForExit(5s);
  }

 private:
  startedPlayer player_;
};

class HostileClient : public ::testing::TestWithParam<attack> {};

TEST_P(HostileClient, IsCutOffWhileThePlayerStaysSmallAndServesOthers) {
  const attack& row = GetParam();
  playerProcess player;
  ASSERT_TRUE(player.answersIcon(5s));
  const std::int64_t peakBefore = memoryKiB(player.pid(), "VmHWM");

  // The hostile client runs on a thread of its own; the test meanwhile asks
  // for the icon on other connections.
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  const auto began = steadyClock::now();
  const auto giveUp = began + readLimit + slack + 1s;
  auto hostile = std::async(std::launch::async, [&]() -> std::optional<steadyClock::duration> {
    rawConnection connection(player.port());
    const std::string request =
        row.request == opening::iconRequest ? getRequest("/favicon.ico", player.host(), row.fields) : "";
    bool going = connection.send(request + row.first, giveUp);
    started = true;
    for (std::size_t sent = 0; going && sent < row.sendAtMost; sent += row.piece.size()) {
      going = connection.send(row.piece, giveUp);
      if (going && row.pause > 0ms) going = !connection.closedBy(steadyClock::now() + row.pause);
    }
    connection.closedBy(giveUp);
    ended = true;
    if (const auto at = connection.closedAt()) return *at - began;
    return std::nullopt;
  });

  while (!started && steadyClock::now() < giveUp) std::this_thread::sleep_for(10ms);
  int sideRequests = 0;
  do {
    EXPECT_TRUE(player.answersIcon(2s)) << "side request " << sideRequests;
    ++sideRequests;
  } while (!ended && hostile.wait_for(500ms) != std::future_status::ready);

  const auto closedAfter = hostile.get();
  ASSERT_TRUE(closedAfter) << "still open after " << std::chrono::duration_cast<std::chrono::seconds>(giveUp - began);
  const auto seconds = std::chrono::duration<double>(*closedAfter).count();
  switch (row.closed) {
    case cutOff::early:
      EXPECT_LT(*closedAfter, cutOffEarly) << seconds << " s";
      break;
    case cutOff::atHeaderLimit:
      EXPECT_GE(*closedAfter, headerLimit - 500ms) << seconds << " s";
      EXPECT_LT(*closedAfter, headerLimit + slack) << seconds << " s";
      break;
    case cutOff::atReadLimit:
      EXPECT_GE(*closedAfter, readLimit - 500ms) << seconds << " s";
      EXPECT_LT(*closedAfter, readLimit + slack) << seconds << " s";
      break;
  }
  const std::int64_t grown = memoryKiB(player.pid(), "VmHWM") - peakBefore;
  EXPECT_LE(grown, memoryGrowthKiB) << "peak resident memory grew by " << grown << " KiB";
  expectWithinResidentBound(player.pid(), row.id);

  EXPECT_TRUE(player.answersIcon(2s));
  EXPECT_EQ(player.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileClient, ::testing::ValuesIn(attacks()),
                         [](const ::testing::TestParamInfo<attack>& info) { return info.param.id; });

// RFC 9112 asks a server to skip at least one empty line before a request
// line: a browser may send one after a body it has just sent. A lone
// carriage return is no empty line.
TEST(HostileClients, EmptyLinesBeforeARequestLineAreSkipped) {
  playerProcess player;
  const std::string icon = getRequest("/favicon.ico", player.host());
  const auto until = [] { return steadyClock::now() + 5s; };
  const std::vector<std::pair<std::string, int>> rows{
      {"\r\n", 204}, {"\n", 204}, {"\r\n\r\n\n\r\n", 204}, {std::string(1000, '\n'), 204}, {"\r", 400},
  };
  for (const auto& [before, status] : rows) {
    SCOPED_TRACE(testing::PrintToString(before.substr(0, 8)));
    rawConnection connection(player.port());
    ASSERT_TRUE(connection.send(before + icon, until()));
    EXPECT_EQ(connection.receive(reading::wholeAnswer, until()), status);
  }
  // On a persistent connection, after an answer, and in the same segment as
  // the request before.
  rawConnection persistent(player.port());
  ASSERT_TRUE(persistent.send(icon, until()));
  EXPECT_EQ(persistent.receive(reading::wholeAnswer, until()), 204);
  ASSERT_TRUE(persistent.send("\r\n" + icon + "\r\n\r\n" + icon, until()));
  EXPECT_EQ(persistent.receive(reading::wholeAnswer, until()), 204);
  EXPECT_EQ(persistent.receive(reading::wholeAnswer, until()), 204);
  expectWithinResidentBound(player.pid(), "empty lines");
  EXPECT_EQ(player.stop(), 0);
}

// The largest page a reader may send, in the form whose page costs the
// most: half a mebibyte of "<", each written as "&lt;", about 2 MiB of HTML.
runningReader largePageReader() {
  std::vector<sshKey> keys;
  keys.push_back(pinnedDemoHostKey());
  return startReader(std::move(keys), cleanAnswer(pageLine("Seite", std::string(524'000, '<'))));
}

// Connections that took a large page each and stay open, idle, for the 30 s
// that the player gives a persistent connection: what they hold is their
// input buffers, not the answers already written.
TEST(HostileClients, IdleConnectionsAfterLargePagesHoldNoAnswer) {
  constexpr int connections = 60;
  const auto reader = largePageReader();
  playerProcess player(reader);
  ASSERT_TRUE(player.answersIcon(5s));
  std::vector<std::unique_ptr<rawConnection>> idle;
  for (int i = 0; i < connections; ++i) {
    idle.push_back(std::make_unique<rawConnection>(player.port()));
    ASSERT_TRUE(idle.back()->send(getRequest("/pages", player.host()), steadyClock::now() + 5s));
    ASSERT_EQ(idle.back()->receive(reading::wholeAnswer, steadyClock::now() + 20s), 200) << "page " << i;
  }
  EXPECT_TRUE(player.answersIcon(2s));
  const std::int64_t residentNow = memoryKiB(player.pid(), "VmRSS");
  std::cout << "resident memory with " << connections << " idle connections: " << residentNow / 1024 << " MiB\n";
  expectWithinResidentBound(player.pid(), "idle connections after large pages");
  EXPECT_EQ(player.stop(), 0);
}

// Clients that ask for a large page and never read it (a small window, the
// status line taken and then nothing): the answers they leave waiting share
// one budget, past which a page request is refused at once with 429, like a
// third fetch. Once they have gone, pages are served again.
TEST(HostileClients, ClientsThatNeverReadLargeAnswersAreRefusedPastTheBudget) {
  constexpr int clients = 60;
  const auto reader = largePageReader();
  playerProcess player(reader);
  ASSERT_TRUE(player.answersIcon(5s));
  std::vector<std::unique_ptr<rawConnection>> stalled;
  int pages = 0;
  int refused = 0;
  for (int i = 0; i < clients; ++i) {
    stalled.push_back(std::make_unique<rawConnection>(player.port(), rawConnection::window::small));
    ASSERT_TRUE(stalled.back()->send(getRequest("/pages", player.host()), steadyClock::now() + 5s));
    const auto status = stalled.back()->receive(reading::statusLine, steadyClock::now() + 20s);
    ASSERT_TRUE(status == 200 || status == 429) << "client " << i << ": " << status.value_or(0);
    (*status == 200 ? pages : refused) += 1;
  }
  std::cout << pages << " large answers waiting, " << refused << " refused\n";
  EXPECT_GE(pages, 4);
  EXPECT_GE(refused, 1);
  EXPECT_TRUE(player.answersIcon(2s));
  expectWithinResidentBound(player.pid(), "clients that never read large answers");

  stalled.clear();
  const auto again = [&] {
    const auto page = sendAndReceive(player.port(), getRequest("/pages", player.host()), 20s);
    return page ? page->status : 0;
  };
  int status = again();
  for (int tries = 0; tries < 50 && status == 429; ++tries) {
    std::this_thread::sleep_for(100ms);  // the player is told of the closes as it writes
    status = again();
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(player.stop(), 0);
}

// Headers of thousands of tiny fields on as many connections as the player
// takes, none of them ended: what the player keeps of a field is no more
// than its bytes.
TEST(HostileClients, HeadersOfTinyFieldsCostNoMoreThanTheirBytes) {
  constexpr int connections = 1000;
  ASSERT_TRUE(raiseOpenFileLimit(connections + 256));
  playerProcess player;
  ASSERT_TRUE(player.answersIcon(5s));
  const std::string header =
      "GET /favicon.ico HTTP/1.1\r\nHost: " + player.host() + "\r\n" + repeated("a:\r\n", 11'600);
  std::vector<std::unique_ptr<rawConnection>> held;
  for (int i = 0; i < connections; ++i) {
    held.push_back(std::make_unique<rawConnection>(player.port()));
    ASSERT_TRUE(held.back()->send(header, steadyClock::now() + 5s)) << "connection " << i;
  }
  // It parses eleven million fields first: seconds under AddressSanitizer on
  // two busy cores.
  EXPECT_TRUE(player.answersIcon(30s));
  expectWithinResidentBound(player.pid(), "headers of tiny fields");
  held.clear();
  EXPECT_EQ(player.stop(), 0);
}

// One local program opens far more connections than the player takes, half
// of them silent and half stuck in their header, and holds them all: the
// player keeps to its connection cap, closing the connections that have
// waited longest for their request, and the user's requests beside them are
// answered at once. Started with a desktop's soft limit on open files, the
// player raises it to the hard limit first.
TEST(HostileClients, AConnectionFloodAtTheCapLeavesRoomForTheBrowser) {
  constexpr int held = 1500;
  constexpr int opening = 3000;  // in all, while the side requests run
  constexpr std::size_t connectionCap = 1024;
  ASSERT_TRUE(raiseOpenFileLimit(opening + 256));
  playerProcess player(playerProcess::desktopFileLimit{});
  ASSERT_TRUE(player.answersIcon(5s));

  std::atomic<int> opened{0};
  std::vector<std::unique_ptr<rawConnection>> connections;
  auto flood = std::async(std::launch::async, [&] {
    const std::string partialHeader = "GET / HTTP/1.1\r\nHost: " + player.host() + "\r\nX-Slow: ";
    const auto until = steadyClock::now() + 20s;
    while (opened < opening && steadyClock::now() < until) {
      try {
        connections.push_back(std::make_unique<rawConnection>(player.port()));
      } catch (const std::runtime_error&) {
        std::this_thread::sleep_for(1ms);  // the listener's queue is full for a moment
        continue;
      }
      if (++opened % 2 == 0) (void)connections.back()->send(partialHeader, steadyClock::now() + 100ms);
      // Slower after the first ones, so that the side requests meet a flood
      // that goes on.
      if (opened > held) std::this_thread::sleep_for(2ms);
    }
  });
  while (opened < held && flood.wait_for(10ms) != std::future_status::ready) {
  }

  int sideRequests = 0;
  std::size_t mostDescriptors = 0;
  while (flood.wait_for(100ms) != std::future_status::ready) {
    EXPECT_TRUE(player.answersIcon(1500ms)) << "side request " << sideRequests << " after " << opened << " connections";
    mostDescriptors = std::max(mostDescriptors, openDescriptors(player.pid()));
    ++sideRequests;
  }
  flood.get();
  std::cout << opened << " connections opened, " << sideRequests << " side requests, at most " << mostDescriptors
            << " descriptors open in the player\n";
  EXPECT_GE(sideRequests, 5);
  // The connections and a few more for the listener, the fetches and the
  // standard streams.
  EXPECT_LE(mostDescriptors, connectionCap + 64);
  expectWithinResidentBound(player.pid(), "connection flood");
  connections.clear();
  EXPECT_TRUE(player.answersIcon(2s));
  EXPECT_EQ(player.stop(), 0);
}

}  // namespace
