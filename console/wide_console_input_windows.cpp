#include "console/wide_console_input.h"

#include <algorithm>
#include <utility>

#include "console/wide_text.h"

namespace player {

namespace {

constexpr wchar_t endOfInputKey = L'\x1A';  // Ctrl+Z

}  // namespace

wideConsoleInput::wideConsoleInput(wideSource source, std::function<void()> onInterrupt)
    : source_(std::move(source)), onInterrupt_(std::move(onInterrupt)) {}

std::ptrdiff_t wideConsoleInput::read(char* buffer, std::size_t size) {
  while (pending_.empty()) {
    if (ended_) return 0;
    std::optional<std::wstring> typed = source_();
    if (!typed) return -1;
    if (typed->empty()) {
      onInterrupt_();
      continue;
    }
    std::wstring text;
    if (highSurrogate_ != 0) text += std::exchange(highSurrogate_, 0);
    text += *typed;
    if (const auto stop = text.find(endOfInputKey); stop != std::wstring::npos) {
      text.resize(stop);
      ended_ = true;
    } else if (isHighSurrogate(text.back())) {
      highSurrogate_ = text.back();
      text.pop_back();
    }
    pending_ = toUtf8(text);
  }
  const std::size_t count = std::min(size, pending_.size());
  std::copy_n(pending_.begin(), count, buffer);
  pending_.erase(0, count);
  return static_cast<std::ptrdiff_t>(count);
}

}  // namespace player
