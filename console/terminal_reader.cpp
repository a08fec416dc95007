#include "console/terminal_reader.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "address/plain_text.h"
#include "address/reader_path.h"
#include "console/console.h"
#include "console/input_lines.h"
#include "exchange/fetch_page.h"

namespace player {

namespace {

constexpr std::string_view prompt = "\nNummer, Suchwort oder tivra-Adresse \u00B7 Ende mit :q > ";
constexpr std::string_view refusedInput = "Bitte eine Adresse dieses Lesers oder ein Suchwort eingeben.\n";

// The page as text: its address, title and text, then the numbered links.
// The text goes out as it is, not copied into one string with the rest.
outcome showPage(std::string_view path, const readerPage& page) {
  const std::string head = readerAddressPrefix() + std::string(path) + '\n' + page.Title + "\n\n";
  std::string tail = "\n";
  for (std::size_t i = 0; i < page.Links.size(); ++i) {
    tail += "  " + std::to_string(i + 1) + "  " + page.Links[i].Label + "  " + page.Links[i].Path + "\n";
  }
  if (auto written = writeOutput(head); !written) return written;
  if (auto written = writeOutput(page.Text); !written) return written;
  return writeOutput(tail);
}

// An optional sign, then ASCII digits only; nothing beyond 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  const std::string_view digits = !text.empty() && (text.front() == '+' || text.front() == '-') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

outcome showCLI(std::string_view path, pagesShown pages) {
  std::string current(path);
  inputLines input(readConsole);
  for (;;) {
    const pageResult fetched = fetchPage(current);
    if (!fetched) return fail(errorMessage(fetched.error()));
    if (auto shown = showPage(current, *fetched); !shown) return shown;
    if (pages == pagesShown::once) return {};

    if (auto asked = writeOutput(prompt); !asked) return asked;
    const auto line = TRY(input.next());
    if (!line) return {};  // the end of the input
    const std::string_view typed = trimWhiteSpace(*line);
    if (typed == ":q") return {};

    const auto number = wholeNumber(typed);
    if (number && *number >= 1 && static_cast<std::uint64_t>(*number) <= fetched->Links.size()) {
      current = fetched->Links[static_cast<std::size_t>(*number - 1)].Path;
    } else if (auto next = target(typed)) {
      current = std::move(*next);
    } else if (auto refused = writeOutput(refusedInput); !refused) {
      return refused;
    }
  }
}

}  // namespace player
