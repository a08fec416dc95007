#pragma once
// Every percent-coding of the player. The forms differ on purpose, each one
// written the way the side that reads it expects:
//
//   canonicalSearchEncoding("Hallo Welt+ä")  "Hallo%20Welt%2B%C3%A4"
//       the one spelling of a search in a reader path: every byte but the
//       RFC 3986 unreserved ones, upper-case digits
//   urlCharactersEscaped("/a b%41%")         "/a%20b%41%25"
//       a link target: only bytes that may not stand in a URL, upper-case;
//       reserved characters and existing escapes stay
//   nonAsciiEscaped("/ä?x")                  "/%c3%a4?x"
//       the Location of a redirect, as the HTTP platform writes it: bytes
//       from 0x80 up only, lower-case digits
//
//   queryComponentDecode("a+b%2B")           "a b+"
//   pathComponentDecode("a+b%2B")            "a+b+"
//       escapes of either case; a "%" without two hexadecimal digits after
//       it gives nothing. Only a query reads "+" as a blank.
#include <optional>
#include <string>
#include <string_view>

namespace player {

std::string canonicalSearchEncoding(std::string_view text);
std::string urlCharactersEscaped(std::string_view url);
std::string nonAsciiEscaped(std::string_view text);

std::optional<std::string> queryComponentDecode(std::string_view text);
std::optional<std::string> pathComponentDecode(std::string_view text);

}  // namespace player
