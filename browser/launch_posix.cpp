#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "browser/launch.h"

extern char** environ;

namespace player {

namespace {

// A fixed path, so that nothing on PATH can stand in for the opener.
std::string urlOpener() {
  utsname system{};
  if (uname(&system) == 0 && std::strcmp(system.sysname, "Darwin") == 0) return "/usr/bin/open";
  return "/usr/bin/xdg-open";
}

void reapLater(pid_t child, std::function<void()> whenItFails) {
  const auto reap = [child, whenItFails = std::move(whenItFails)] {
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (reaped == child && !succeeded && whenItFails) whenItFails();
  };
  try {
    std::thread(reap).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child stays a zombie until the player ends.
  }
}

// The spawn's file actions and attributes, released on every way out.
struct spawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  spawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~spawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;
};

}  // namespace

outcome startDetached(const std::string& program, const std::vector<std::string>& arguments,
                      std::function<void()> whenItFails) {
  spawnSetup setup;
  int failed = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  // The listener and every other descriptor of the player stay with the
  // player: a browser that outlives it must not hold its port.
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
  short flags = POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
  short flags = 0;
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
  // An ignored SIGPIPE and a blocked signal would outlive the exec.
  sigset_t none, broken;
  sigemptyset(&none);
  sigemptyset(&broken);
  sigaddset(&broken, SIGPIPE);
  flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (failed == 0) failed = posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&setup.attributes, &broken);
  if (failed == 0) failed = posix_spawnattr_setflags(&setup.attributes, flags);
  if (failed != 0) return fail("Der Browser konnte nicht gestartet werden: " + std::string(std::strerror(failed)));

  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  failed = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (failed != 0) return fail("Der Browser konnte nicht gestartet werden: " + std::string(std::strerror(failed)));
  reapLater(child, std::move(whenItFails));
  return {};
}

outcome launch(std::string_view url, std::function<void()> whenItFails) {
  const std::string opener = urlOpener();
  if (access(opener.c_str(), X_OK) != 0) return fail("Kein Programm zum Öffnen des Browsers gefunden.");
  return startDetached(opener, {std::string(url)}, std::move(whenItFails));
}

}  // namespace player
