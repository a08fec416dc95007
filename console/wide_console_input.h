#pragma once
// Console input as Windows' wide-character interface delivers it, handed on
// as UTF-8 bytes. Only the Windows files use it.
//
// A read that comes back with no characters was broken off by Ctrl+C: it is
// not the end of the input. Ctrl+Z ends the input where it stands; what was
// typed before it on the same line still counts. A surrogate pair split
// across two reads is joined again.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace player {

class wideConsoleInput {
 public:
  // One read of the console: the UTF-16 text that came, or nothing when
  // reading failed.
  using wideSource = std::function<std::optional<std::wstring>()>;

  // onInterrupt runs when a read comes back empty; in the player it ends the
  // process. Should it return, the console is read again.
  wideConsoleInput(wideSource source, std::function<void()> onInterrupt);

  // As readConsole: the number of bytes read, 0 at the end of the input,
  // -1 when reading failed.
  std::ptrdiff_t read(char* buffer, std::size_t size);

 private:
  wideSource source_;
  std::function<void()> onInterrupt_;
  std::string pending_;            // converted, not yet handed out
  wchar_t highSurrogate_ = 0;      // the first half of a pair split across reads
  bool ended_ = false;             // Ctrl+Z came
};

}  // namespace player
