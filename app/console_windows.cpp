// A real console is driven through its wide-character interface, so that
// umlauts arrive and show as the same characters; redirected streams carry
// UTF-8 bytes as they are.
#include "app/console.h"
#include "app/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace {

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}



// Console input converted to UTF-8 but not yet handed out.
struct consoleInput {
  std::string pending;
  wchar_t highSurrogate = 0;  // the first half of a pair split across reads
  bool ended = false;         // Ctrl+Z was typed
};

std::ptrdiff_t readWideConsole(HANDLE input, char* buffer, std::size_t size) {
  static consoleInput state;
  while (state.pending.empty()) {
    if (state.ended) return 0;
    wchar_t wide[4096];
    DWORD got = 0;
    if (!ReadConsoleW(input, wide, 4096, &got, nullptr)) return -1;
    if (got == 0) return 0;
    std::wstring text;
    if (state.highSurrogate != 0) text += state.highSurrogate;
    state.highSurrogate = 0;
    text.append(wide, got);
    // Ctrl+Z ends the input; what was typed before it still counts.
    if (const auto stop = text.find(L'\x1A'); stop != std::wstring::npos) {
      text.resize(stop);
      state.ended = true;
    } else if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
      state.highSurrogate = text.back();
      text.pop_back();
    }
    state.pending = toUtf8(text);
  }
  const std::size_t count = std::min(size, state.pending.size());
  std::copy_n(state.pending.begin(), count, buffer);
  state.pending.erase(0, count);
  return static_cast<std::ptrdiff_t>(count);
}

}  // namespace

bool writeConsole(std::string_view utf8) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (isConsole(output)) {
    const std::wstring wide = toWide(utf8);
    DWORD written = 0;
    return wide.empty() || WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  }
  while (!utf8.empty()) {
    DWORD written = 0;
    if (!WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) || written == 0) {
      return false;
    }
    utf8.remove_prefix(written);
  }
  return true;
}

std::ptrdiff_t readConsole(char* buffer, std::size_t size) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (isConsole(input)) return readWideConsole(input, buffer, size);
  DWORD got = 0;
  if (!ReadFile(input, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20)), &got, nullptr)) {
    // A closed pipe is the end of the input, not a failure.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}
