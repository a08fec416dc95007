/*
 * Ties each status word to its wire text and its German message through one constant table.
 * Incoming text is searched for linearly, while a word indexes its row directly, which is why the
 * row order is checked at compile time.
 */
#include "answer/reader_status.h"

#include <algorithm>
#include <array>

namespace player {

namespace {

struct statusEntry {
  readerStatusWord word;
  std::string_view text;     // as the reader sends it
  std::string_view message;  // what the player says instead
};

// In the order of the enum.
constexpr std::array statusTable{
    statusEntry{readerStatusWord::missing, "missing", "Diese Seite wurde nicht gefunden oder ist nicht öffentlich."},
    statusEntry{readerStatusWord::denied, "denied", "Diese Seite ist nicht öffentlich zugänglich."},
    statusEntry{readerStatusWord::busy, "busy", "Der öffentliche Leser ist ausgelastet. Bitte später erneut versuchen."},
    statusEntry{readerStatusWord::error, "error", "Die Seite konnte nicht geladen werden."},
};

constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < statusTable.size(); ++i) {
    if (static_cast<std::size_t>(statusTable[i].word) != i) return false;
  }
  return true;
}
// Swapping two rows, or adding one out of place, stops the build here instead of pairing a word
// with another word's message.
static_assert(inEnumOrder());

constexpr const statusEntry& entryOf(readerStatusWord word) { return statusTable[static_cast<std::size_t>(word)]; }

}  // namespace

std::optional<readerStatusWord> readerStatusWordOf(std::string_view text) {
  const auto found =
      std::find_if(statusTable.begin(), statusTable.end(), [&](const statusEntry& e) { return e.text == text; });
  // An unlisted text, \"ok\" and \"Busy\" included, gives nullopt, so the caller has to handle it.
  if (found == statusTable.end()) return std::nullopt;
  return found->word;
}

std::string_view readerStatusText(readerStatusWord word) { return entryOf(word).text; }

readerStatus readerStatusFor(readerStatusWord word) { return readerStatus{word, std::string(entryOf(word).message)}; }

}  // namespace player
