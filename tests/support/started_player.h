#pragma once
// The real player program started in browser mode beside the test, its URL
// line read and the port taken from it. A player still running at the end
// is killed with its process.
//
//   startedPlayer player(PLAYER_BINARY, {"-local"});
//   sendAndReceive(player.port, stopRequest(player.port));
//   EXPECT_EQ(player.process.waitForExit(5s), 0);
#include <map>
#include <string>
#include <vector>

#include "tests/support/background_process.h"

namespace player {

struct startedPlayer {
  // Throws std::runtime_error, with what the player wrote on standard
  // error, when no URL line comes.
  startedPlayer(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {});

  backgroundProcess process;
  std::string url;  // the first line of standard output
  unsigned short port = 0;
};

}  // namespace player
