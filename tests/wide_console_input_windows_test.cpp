// Console input as ReadConsoleW delivers it: each case is the reads the
// console gives, and the bytes, interruptions and end that come of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/wide_console_input.h"

using namespace player;

namespace {

struct consoleCase {
  std::string name;
  std::vector<std::optional<std::wstring>> reads;  // nothing: the read fails
  std::string bytes;                                // all that is handed out
  std::ptrdiff_t last;                              // what the read after them says
  int interruptions;
};

// Reads until the input ends or fails, in steps of the given size.
struct readOutcome {
  std::string bytes;
  std::ptrdiff_t last = 0;
  int interruptions = 0;
  std::size_t consoleReads = 0;
};

readOutcome readAll(const std::vector<std::optional<std::wstring>>& reads, std::size_t step) {
  readOutcome outcome;
  std::size_t next = 0;
  wideConsoleInput input(
      [&]() -> std::optional<std::wstring> {
        ++outcome.consoleReads;
        // A console with nothing more to give would block; here it fails.
        return next < reads.size() ? reads[next++] : std::nullopt;
      },
      [&] { ++outcome.interruptions; });
  std::vector<char> buffer(step);
  for (int guard = 0; guard < 1000; ++guard) {
    const std::ptrdiff_t got = input.read(buffer.data(), buffer.size());
    if (got <= 0) {
      outcome.last = got;
      return outcome;
    }
    outcome.bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ADD_FAILURE() << "the input never ended";
  return outcome;
}

TEST(WideConsoleInput, TurnsReadsIntoBytes) {
  const consoleCase cases[] = {
      {"umlauts", {L"Gr\u00fc\u00dfe\r\n"}, "Gr\u00fc\u00dfe\r\n", -1, 0},
      {"emoji in one read", {L"x\U0001F600\r\n"}, "x\U0001F600\r\n", -1, 0},
      {"surrogate pair split across reads", {L"x\xD83D", L"\xDE00\r\n"}, "x\U0001F600\r\n", -1, 0},
      {"Ctrl+Z after text", {L"ab\x1A\r\n", L"never read\r\n"}, "ab", 0, 0},
      {"Ctrl+Z on its own line", {L"1\r\n", L"\x1A\r\n"}, "1\r\n", 0, 0},
      {"Ctrl+Z after half a pair", {L"x\xD83D", L"\x1A\r\n"}, "x\uFFFD", 0, 0},
      {"Ctrl+C is no end of input", {L"", L":q\r\n"}, ":q\r\n", -1, 1},
      {"Ctrl+C twice", {L"a", L"", L"", L"b\r\n"}, "ab\r\n", -1, 2},
      {"a failed read", {std::nullopt, L"never read\r\n"}, "", -1, 0},
  };
  for (const auto& c : cases) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{4096}}) {
      SCOPED_TRACE(c.name + ", read " + std::to_string(step) + " at a time");
      const readOutcome outcome = readAll(c.reads, step);
      EXPECT_EQ(outcome.bytes, c.bytes);
      EXPECT_EQ(outcome.last, c.last);
      EXPECT_EQ(outcome.interruptions, c.interruptions);
    }
  }
}

TEST(WideConsoleInput, ReadsNoMoreOnceCtrlZCame) {
  const readOutcome outcome = readAll({L"ab\x1A", L"more\r\n"}, 16);
  EXPECT_EQ(outcome.consoleReads, 1u);
}

}  // namespace
