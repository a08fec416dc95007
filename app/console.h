#pragma once
// The console as UTF-8 text, whatever the platform speaks underneath.
#include <cstddef>
#include <string_view>

// Writes to standard output at once; false when the write failed.
bool writeConsole(std::string_view utf8);

// Reads UTF-8 bytes of standard input: the number read, 0 at the end of the
// input, or -1 when reading failed.
std::ptrdiff_t readConsole(char* buffer, std::size_t size);
