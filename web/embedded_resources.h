#pragma once
// The page's resources, kept in files of their own in web/ and compiled in
// when the player is built (web/web.cmake).
#include <string_view>

namespace player {

std::string_view embeddedPageHtml();    // web/page.html, the page template
std::string_view embeddedStyleSheet();  // web/style.css
std::string_view embeddedLogoSvg();     // web/logo.svg

}  // namespace player
