#pragma once
// A template rendered into one string, for tests that compare or parse the
// whole page.
//
//   const std::string html = renderedPage(pageTemplate(), data);
#include <string>

#include "html/html_template.h"

namespace player {

// Fails the test when rendering fails.
std::string renderedPage(const htmlTemplate& page, const screenData& data);

}  // namespace player
