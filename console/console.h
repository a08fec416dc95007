#pragma once
// The console as UTF-8 text, whatever the platform speaks underneath. Every
// text the player writes goes through here: a Windows console through its
// wide-character interface, a pipe or file as UTF-8 bytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "ground/failure.h"

namespace player {

enum class consoleStream { output, error };

// Writes to the stream at once; false when the write failed, a closed pipe
// included (it never ends the process by signal).
bool writeConsole(consoleStream stream, std::string_view utf8);

// Standard output.
bool writeConsole(std::string_view utf8);

// What a mode ends with when its output could not be written.
inline constexpr std::string_view outputFailed = "Die Ausgabe konnte nicht geschrieben werden.";

// writeConsole as a step of a mode.
inline outcome writeOutput(std::string_view utf8) {
  if (!writeConsole(utf8)) return fail(std::string(outputFailed));
  return {};
}

// Reads UTF-8 bytes of standard input: the number read, 0 at the end of the
// input, or -1 when reading failed.
std::ptrdiff_t readConsole(char* buffer, std::size_t size);

// Ctrl+C ends the player at once, in every mode and at the prompt too, and
// nothing more is written: on Linux by SIGINT, on Windows with exit status
// 130, which is what a Linux shell reports for it. Called once at start.
void endProcessOnInterrupt();

}  // namespace player
