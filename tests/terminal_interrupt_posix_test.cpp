// Ctrl+C and Ctrl+D at the terminal reader's prompt, typed into a real
// pseudo-terminal: Ctrl+C ends the player at once by SIGINT (the shell says
// 130) and nothing more is written; Ctrl+D is the end of the input.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/reader_servers.h"

using namespace player;

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string prompt = "\nNummer, Suchwort oder tivra-Adresse \u00B7 Ende mit :q > ";

// The player on the slave side of a fresh pseudo-terminal without echo, so
// that everything read from the master side is the player's own output.
class terminalSession {
 public:
  explicit terminalSession(const std::string& endpoint) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back("PLAYER_TEST_READER_ENDPOINT=" + endpoint);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = PLAYER_TEST_ENDPOINT_BINARY, mode = "-terminal";
    char* argv[] = {program.data(), mode.data(), nullptr};

    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      termios settings{};
      tcgetattr(STDIN_FILENO, &settings);
      settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSANOW, &settings);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
  }
  ~terminalSession() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  terminalSession(const terminalSession&) = delete;
  terminalSession& operator=(const terminalSession&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads until the output ends with text or the time is up.
  bool readUntil(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!output_.ends_with(text)) {
      if (!readSome(end)) return false;
    }
    return true;
  }

  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // The raw wait status once the player has ended, read to the end of its output.
  std::optional<int> waitForEnd(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (readSome(end)) {
    }
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return status_ = status;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  const std::string& output() const { return output_; }

 private:
  // False at the end of the output (the slave side closed) or of the time.
  bool readSome(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd watched{master_, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(master_, chunk, sizeof chunk);
    if (got <= 0) return false;  // EIO once the player has gone
    output_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::optional<int> status_;
};

TEST(TerminalInterrupt, KeysAtThePrompt) {
  const runningReader reader = startDemoReader(pinnedDemoHostKey());

  const struct {
    std::string name;
    std::string keys;
    bool endsBySigint;  // otherwise it ends by itself with status 0
  } cases[] = {
      {"Ctrl+C on an empty line", "\x03", true},
      {"Ctrl+C after some typing", "Grü\x03", true},
      {"Ctrl+D on an empty line", "\x04", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminalSession session(reader.endpoint());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.readUntil(prompt, 20s)) << session.output();
    const std::size_t shown = session.output().size();
    session.type(c.keys);
    const std::optional<int> status = session.waitForEnd(10s);
    ASSERT_TRUE(status) << "still running";
    if (c.endsBySigint) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    EXPECT_EQ(session.output().substr(shown), "");
  }
}

}  // namespace
