#pragma once
// The bounded sink of the reader's error stream: the chunk that would take
// it past its budget closes the fetch's TCP connection at once. The bytes
// themselves are thrown away.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "ground/failure.h"

namespace player {

// The most a fetch takes from the reader's error stream.
inline constexpr std::int64_t errorStreamBudget = 4096;

struct readerErrorSink {
  std::int64_t remaining = errorStreamBudget;
  std::function<void()> close;

  result<std::size_t> Write(std::span<const char> bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size > remaining) {
      close();
      return fail("reader stderr limit");
    }
    remaining -= size;
    return bytes.size();
  }
};

}  // namespace player
