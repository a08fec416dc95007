/*
 * Runs tables of texts through three percent encoders and two decoders and compares the exact
 * results. Each row pairs one input with one expected value per function, so the differences
 * between them stand side by side. A last round trip ties the two halves together by encoding all
 * 256 byte values and decoding them again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ground/percent_coding.h"

using namespace player;

namespace {

using namespace std::string_literals;

// The three encodings differ on purpose: which bytes stay, and the case of
// the hexadecimal digits.
TEST(PercentCoding, EachEncodingKeepsItsOwnBytes) {
  struct encodingCase {
    std::string text;
    std::string canonical;  // canonicalSearchEncoding
    std::string url;        // urlCharactersEscaped
    std::string location;   // nonAsciiEscaped
  };
  // The percent sign shows the difference best. In "%41%zz%4" the first encoding escapes every
  // one, the second keeps "%41" as a finished escape but turns the other two signs into "%25", and
  // the third leaves all three.
  const std::vector<encodingCase> cases = {
      {"", "", "", ""},
      {"Hallo Welt", "Hallo%20Welt", "Hallo%20Welt", "Hallo Welt"},
      {"1+1", "1%2B1", "1+1", "1+1"},
      {"C#", "C%23", "C#", "C#"},
      {"ä", "%C3%A4", "%C3%A4", "%c3%a4"},
      {"Az09-._~", "Az09-._~", "Az09-._~", "Az09-._~"},
      {"/s?q=a&b;c=d", "%2Fs%3Fq%3Da%26b%3Bc%3Dd", "/s?q=a&b;c=d", "/s?q=a&b;c=d"},
      {":[]@!$'()*,", "%3A%5B%5D%40%21%24%27%28%29%2A%2C", ":[]@!$'()*,", ":[]@!$'()*,"},
      {"%41%zz%4", "%2541%25zz%254", "%41%25zz%254", "%41%zz%4"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D", "\"<>\\^`{|}"},
      {"\0\t\x7f"s, "%00%09%7F", "%00%09%7F", "\0\t\x7f"s},
      {"\xff\x80", "%FF%80", "%FF%80", "%ff%80"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(canonicalSearchEncoding(each.text), each.canonical) << each.text;
    EXPECT_EQ(urlCharactersEscaped(each.text), each.url) << each.text;
    EXPECT_EQ(nonAsciiEscaped(each.text), each.location) << each.text;
  }
}

TEST(PercentCoding, DecodingReadsEscapesOfEitherCaseAndRefusesBrokenOnes) {
  struct decodingCase {
    std::string text;
    std::optional<std::string> query;  // queryComponentDecode
    std::optional<std::string> path;   // pathComponentDecode
  };
  // "%0x1", "%-1", "%+1" and "% 1" are forms a general number parser may accept, so both
  // characters after the sign must be checked as hexadecimal digits.
  const std::vector<decodingCase> cases = {
      {"", "", ""},
      {"a+b", "a b", "a+b"},
      {"%2B%20", "+ ", "+ "},
      {"%C3%a4%c3%A4", "ää", "ää"},
      {"%00", "\0"s, "\0"s},
      {"%", std::nullopt, std::nullopt},
      {"a%2", std::nullopt, std::nullopt},
      {"%zz", std::nullopt, std::nullopt},
      {"%%41", std::nullopt, std::nullopt},
      {"%4g", std::nullopt, std::nullopt},
      {"%0x1", std::nullopt, std::nullopt},
      {"%-1", std::nullopt, std::nullopt},
      {"%+1", std::nullopt, std::nullopt},
      {"% 1", std::nullopt, std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(queryComponentDecode(each.text), each.query) << each.text;
    EXPECT_EQ(pathComponentDecode(each.text), each.path) << each.text;
  }
}

TEST(PercentCoding, CanonicalEncodingDecodesToEveryByte) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  EXPECT_EQ(queryComponentDecode(canonicalSearchEncoding(everyByte)), everyByte);
  // The percent sign is followed by "&" here, so it starts no escape and becomes "%25". "+" stays
  // as it is, which only the path decoder gives back unchanged.
  EXPECT_EQ(pathComponentDecode(urlCharactersEscaped(everyByte)), everyByte);
}

}  // namespace
