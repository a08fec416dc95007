#pragma once
// The structural pass of the reader's documents on its own, for the tests of
// its rules: readerJSONShape driving Boost.JSON's push parser over one text,
// with nothing else of the document read.
//
//   EXPECT_EQ(checkReaderJSON("[]").error().message, "reader JSON object required");
#include <string_view>

#include "ground/failure.h"

namespace player {

// Level 0 and the full budget: nothing, the English text of the broken rule,
// or the JSON reader's own error. Only white space may follow the value.
outcome checkReaderJSON(std::string_view json);

}  // namespace player
