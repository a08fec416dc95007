// The platform's program start behind launch, with a script standing in
// for the URL opener.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/launch.h"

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
  siginfo_t info{};
  while (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(launchTest, AProgramThatIsNotThereFails) {
  EXPECT_FALSE(startDetached((folder_ / "missing").string(), {"http://127.0.0.1:1/"}));
}

}  // namespace
