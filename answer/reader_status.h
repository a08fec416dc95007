#pragma once
// The outcome of reading a page from the reader: a page, a well-formed
// status answer of the reader, or a failure with one finished message.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ground/failure.h"
#include "page/reader_page.h"

namespace player {

// The reader's status words besides "ok".
enum class readerStatusWord { missing, denied, busy, error };

// A well-formed answer that is not "ok". It travels as the error of a fetch,
// and the web front tells it apart by its kind.
struct readerStatus {
  readerStatusWord status;
  std::string message;  // the player's own German text for that word
  const std::string& Error() const { return message; }
};

// The word that a reader sent, compared exactly; nothing for any other text.
std::optional<readerStatusWord> readerStatusWordOf(std::string_view text);
// The word as the reader sends it.
std::string_view readerStatusText(readerStatusWord word);
// The status for a word, with the player's message for it.
readerStatus readerStatusFor(readerStatusWord word);

using readerError = std::variant<failure, readerStatus>;
using pageResult = std::expected<readerPage, readerError>;

inline const std::string& errorMessage(const readerError& error) {
  return std::visit(
      [](const auto& e) -> const std::string& {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, readerStatus>) {
          return e.Error();
        } else {
          return e.message;
        }
      },
      error);
}

}  // namespace player
