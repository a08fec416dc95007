#pragma once
// The player's local address as tests meet it: the Host of a loopback port,
// and the port of the URL line that browser mode prints.
//
//   const unsigned short port = portOf(*player.readLine(10s));
//   sendAndReceive(port, getRequest("/", hostOf(port)));
#include <string>

namespace player {

// "127.0.0.1:" and the port.
std::string hostOf(unsigned short port);
// The port of "http://127.0.0.1:PORT/" with any reader path after the
// slash; throws std::runtime_error when the text is no such URL.
unsigned short portOf(const std::string& url);

}  // namespace player
