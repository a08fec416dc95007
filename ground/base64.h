#pragma once
// Standard base64 (RFC 4648 section 4) with "=" padding, over OpenSSL.
#include <optional>
#include <string>
#include <string_view>

namespace player {

enum class base64Form {
  strict,   // complete padding, zero data-less bits, nothing but the alphabet
  lenient,  // carriage returns and line feeds are passed over, the data-less bits not checked
};

std::optional<std::string> decodeBase64(std::string_view text, base64Form form);

std::string encodeBase64(std::string_view bytes);
std::string encodeBase64Unpadded(std::string_view bytes);

}  // namespace player
