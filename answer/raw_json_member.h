#pragma once
// The raw text of one member of a JSON object, found by a plain scan over a
// text that the JSON parser has already accepted: the scan relies on that
// and checks nothing itself.
//
//   rawTopLevelMember(R"({"a":1, "message" : "x\"y"})", "message")  // "\"x\\\"y\""
#include <optional>
#include <string_view>

namespace player {

// The value of the top-level member `name` exactly as written, quotation
// marks and escapes included, without the white space around it. Member
// names count in their decoded form. Nothing when the top-level value is no
// object or has no such member.
std::optional<std::string_view> rawTopLevelMember(std::string_view json, std::string_view name);

}  // namespace player
