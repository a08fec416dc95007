#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/process_launch.h"

extern char** environ;

namespace player {

namespace processLaunch {

namespace {

std::vector<std::string> environmentFor(const request& asked) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (asked.setting.contains(name)) continue;
    if (std::find(asked.unsetting.begin(), asked.unsetting.end(), name) != asked.unsetting.end()) continue;
    entries.push_back(text);
  }
  for (const auto& [name, value] : asked.setting) entries.push_back(name + "=" + value);
  return entries;
}

// The child's whole environment, for execve. (Boost.Process 1.81's own
// environment initializer is not header-only.)
struct environmentBlock {
  std::vector<std::string> entries;
  std::vector<const char*> pointers;

  boost::system::error_code on_setup(process::posix::default_launcher& launcher, const std::filesystem::path&,
                                     const char* const*) {
    launcher.env = pointers.data();
    return {};
  }
};

}  // namespace

// GCC 12 sees out-of-bounds copies in Boost.Process's closing of inherited
// descriptors that cannot happen (its list of kept descriptors is fixed).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
process::process start(boost::asio::io_context& io, const request& asked, process::process_stdio& streams) {
  // A child that ends before it has read all of its input must not end the
  // test with SIGPIPE; the write fails instead.
  signal(SIGPIPE, SIG_IGN);
  environmentBlock environment{environmentFor(asked), {}};
  for (const auto& entry : environment.entries) environment.pointers.push_back(entry.c_str());
  environment.pointers.push_back(nullptr);
  boost::system::error_code error;
  auto child = process::posix::default_launcher()(process::process::executor_type(io.get_executor()), error,
                                                  asked.program, asked.arguments, streams, environment);
  if (error) throw std::runtime_error("cannot start " + asked.program + ": " + error.message());
  return child;
}
#pragma GCC diagnostic pop

int shellStatus(const process::process& ended) {
  const int status = ended.native_exit_code();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool exitedByItself(const process::process& ended) { return WIFEXITED(ended.native_exit_code()); }

bool askToEnd(process::process& running) { return kill(static_cast<pid_t>(running.id()), SIGTERM) == 0; }

}  // namespace processLaunch

}  // namespace player
