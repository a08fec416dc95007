#pragma once
// UTF-8 and the UTF-16 of Windows' wide-character interfaces. Only the
// Windows files use it.
#include <string>
#include <string_view>

namespace player {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The first unit of a surrogate pair, which must not be parted from the
// second.
constexpr bool isHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace player
