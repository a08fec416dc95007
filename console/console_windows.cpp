// A real console is driven through its wide-character interface, so that
// umlauts arrive and show as the same characters; redirected streams carry
// UTF-8 bytes as they are.
#include "console/console.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "console/wide_console_input.h"
#include "console/wide_text.h"

namespace player {

namespace {

// What a Linux shell reports for a program ended by Ctrl+C (128 + SIGINT).
constexpr UINT interruptedStatus = 130;

// Console writes of more than some 64 KiB fail on older Windows; pieces of
// this many UTF-16 units stay well below that.
constexpr std::size_t consolePiece = 8192;

constexpr DWORD consoleReadUnits = 4096;

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool writeWide(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    std::size_t count = std::min(text.size(), consolePiece);
    // A surrogate pair stays within one piece.
    if (count < text.size() && isHighSurrogate(text[count - 1])) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

bool writeBytes(HANDLE file, std::string_view utf8) {
  while (!utf8.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) || written == 0) {
      return false;
    }
    utf8.remove_prefix(written);
  }
  return true;
}

// At once, from whichever thread: no destructor runs, no buffer is flushed,
// nothing more reaches the screen.
[[noreturn]] void endInterrupted() {
  TerminateProcess(GetCurrentProcess(), interruptedStatus);
  ExitProcess(interruptedStatus);
}

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) endInterrupted();
  return FALSE;  // closing the window or logging off: Windows' own handling
}

std::optional<std::wstring> readWide(HANDLE input) {
  wchar_t wide[consoleReadUnits];
  DWORD got = 0;
  if (!ReadConsoleW(input, wide, consoleReadUnits, &got, nullptr)) return std::nullopt;
  return std::wstring(wide, got);
}

}  // namespace

bool writeConsole(consoleStream stream, std::string_view utf8) {
  const HANDLE handle = GetStdHandle(stream == consoleStream::error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (isConsole(handle)) return writeWide(handle, toWide(utf8));
  return writeBytes(handle, utf8);
}

bool writeConsole(std::string_view utf8) { return writeConsole(consoleStream::output, utf8); }

std::ptrdiff_t readConsole(char* buffer, std::size_t size) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (isConsole(input)) {
    // Ctrl+C during the read makes it return empty while the control
    // handler runs on a thread of its own: both end the process the same way.
    static wideConsoleInput console([input] { return readWide(input); }, [] { endInterrupted(); });
    return console.read(buffer, size);
  }
  DWORD got = 0;
  if (!ReadFile(input, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20)), &got, nullptr)) {
    // A closed pipe is the end of the input, not a failure.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

void endProcessOnInterrupt() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

}  // namespace player
