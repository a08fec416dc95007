// The platform's program start behind launch, with a script standing in
// for the URL opener.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/launch.h"

using namespace player;

namespace {

using namespace std::chrono_literals;

class launchTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("launch_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A stand-in opener that writes down its arguments and open descriptors.
  std::string opener() const {
    const auto script = folder_ / "opener";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "out='" << (folder_ / "seen").string() << "'\n"
                          << "fds=$(ls -l /proc/$$/fd)\n"
                          << "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; echo \"$fds\"; } > \"$out.tmp\"\n"
                          << "mv \"$out.tmp\" \"$out\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
  }
  std::string seen(std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(folder_ / "seen") && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    std::ifstream file(folder_ / "seen");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Whether this process has no child, not even a finished one.
  static bool noChildLeft() {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
  }

  std::filesystem::path folder_;
};

TEST_F(launchTest, StartsTheProgramWithTheUrlAloneAndNothingOfThePlayers) {
  // A descriptor without close-on-exec, as the listener's is.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  const std::string url = "http://127.0.0.1:49731/search?q=Hallo%20Welt";
  ASSERT_TRUE(startDetached(opener(), {url}));
  const std::string record = seen(5s);
  close(listener);

  ASSERT_TRUE(record.starts_with("1\n" + url + "\n")) << record;
  EXPECT_EQ(record.find("socket:"), std::string::npos) << record;
  for (const std::string standard : {" 0 -> /dev/null", " 1 -> /dev/null", " 2 -> /dev/null"}) {
    EXPECT_NE(record.find(standard), std::string::npos) << standard << "\n" << record;
  }
}

TEST_F(launchTest, TheStartedProgramIsReapedWhenItEnds) {
  ASSERT_TRUE(startDetached(opener(), {"http://127.0.0.1:1/"}));
  ASSERT_FALSE(seen(5s).empty());
  // No child of this process is left over, not even a finished one.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!noChildLeft() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(noChildLeft());
}

// xdg-open without a browser starts, then exits with status 3: the waiting
// thread reports an exit status other than 0, or an end by a signal, and
// nothing for a clean end.
TEST_F(launchTest, AnEndOtherThanWithStatusZeroIsReported) {
  struct row {
    std::string name;
    std::string ending;
    bool reported;
  };
  const std::vector<row> rows{
      {"status 0", "exit 0", false},
      {"status 3", "exit 3", true},
      {"a signal", "kill -KILL $$", true},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [name, ending, reported] = rows[i];
    SCOPED_TRACE(name);
    const auto script = folder_ / ("ending" + std::to_string(i));
    std::ofstream(script) << "#!/bin/sh\n" << ending << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto failures = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(startDetached(script.string(), {"http://127.0.0.1:1/"}, [failures] { ++*failures; }));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (*failures == 0 && !noChildLeft() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms);  // the report follows the reaping
    EXPECT_EQ(*failures, reported ? 1 : 0);
  }
}

TEST_F(launchTest, AProgramThatIsNotThereFails) {
  EXPECT_FALSE(startDetached((folder_ / "missing").string(), {"http://127.0.0.1:1/"}));
}

}  // namespace
