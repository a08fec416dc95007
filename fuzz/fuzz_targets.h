#pragma once
// The bodies of the fuzz targets, one per place where the player reads bytes
// it does not control. libFuzzer calls them through entry/libfuzzer_entry.cpp;
// the normal tests replay every seed and every kept crash input through the
// same functions (tests/fuzz_regressions_test.cpp).
//
// A body succeeds when every property it checks held for the input, and
// fails with a message naming the first one that broke. Memory faults and
// undefined behaviour are left to the sanitizers of the build.
#include <span>
#include <string_view>

#include "ground/failure.h"

namespace player {

using fuzzBody = outcome (*)(std::string_view input);

struct fuzzTarget {
  std::string_view name;  // the folder fuzz/<name>/ with corpus/ and regressions/
  fuzzBody body;
};

std::span<const fuzzTarget> fuzzTargets();

// The reader's response line (decodeReaderPage).
outcome fuzzReaderDocument(std::string_view input);
// A page's main text (readerTextAndLinks, unescapeReaderLabel).
outcome fuzzPageMarkup(std::string_view input);
// Reader addresses (parseReaderPath, validPath, target and the search encoding).
outcome fuzzReaderPath(std::string_view input);
// The command line, split at NUL bytes (parseCommandLine, planRun).
outcome fuzzCommandLine(std::string_view input);
// One HTTP request as the server hands it over, with a stand-in fetch (handler).
outcome fuzzRequestHandler(std::string_view input);
// One screenData record rendered into the page (pageTemplate).
outcome fuzzPageTemplate(std::string_view input);

}  // namespace player
