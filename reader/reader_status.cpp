#include "reader/reader_status.h"

#include <algorithm>
#include <array>

namespace player {

namespace {

struct statusEntry {
  readerStatusWord word;
  std::string_view text;     // as the reader sends it
  std::string_view message;  // what the player says instead
  int httpStatus;            // the web front's answer
};

// In the order of the enum.
constexpr std::array statusTable{
    statusEntry{readerStatusWord::missing, "missing", "Diese Seite wurde nicht gefunden oder ist nicht öffentlich.",
                404},
    statusEntry{readerStatusWord::denied, "denied", "Diese Seite ist nicht öffentlich zugänglich.", 403},
    statusEntry{readerStatusWord::busy, "busy", "Der öffentliche Leser ist ausgelastet. Bitte später erneut versuchen.",
                503},
    statusEntry{readerStatusWord::error, "error", "Die Seite konnte nicht geladen werden.", 502},
};

constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < statusTable.size(); ++i) {
    if (static_cast<std::size_t>(statusTable[i].word) != i) return false;
  }
  return true;
}
static_assert(inEnumOrder());

constexpr const statusEntry& entryOf(readerStatusWord word) { return statusTable[static_cast<std::size_t>(word)]; }

}  // namespace

std::optional<readerStatusWord> readerStatusWordOf(std::string_view text) {
  const auto found =
      std::find_if(statusTable.begin(), statusTable.end(), [&](const statusEntry& e) { return e.text == text; });
  if (found == statusTable.end()) return std::nullopt;
  return found->word;
}

readerStatus readerStatusFor(readerStatusWord word) {
  const statusEntry& entry = entryOf(word);
  return readerStatus{std::string(entry.text), std::string(entry.message)};
}

int readerStatus::httpStatus() const {
  return entryOf(readerStatusWordOf(status).value_or(readerStatusWord::error)).httpStatus;
}

}  // namespace player
