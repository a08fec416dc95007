// The one character rule for the reader's texts, and its short form for
// text already known to be valid UTF-8.
#include "address/plain_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace player;

namespace {

TEST(PlainReaderText, RefusesEachKindOfCharacter) {
  EXPECT_TRUE(plainReaderText("", lineFeeds::refused));
  EXPECT_TRUE(plainReaderText("a\nb", lineFeeds::allowed));
  EXPECT_FALSE(plainReaderText("a\nb", lineFeeds::refused));
  EXPECT_TRUE(plainReaderText("Grüße \u00A0\u2028\u2029\uE000 \U0010FFFF", lineFeeds::refused));
  for (const std::string& text : {
           std::string("a\rb"), std::string("a\tb"), std::string(1, '\0'), std::string("\x7F"),
           std::string("\u0085"), std::string("\u009F"),           // controls
           std::string("\u00AD"), std::string("\u200B"), std::string("\u202E"), std::string("\u2066"),
           std::string("\uFEFF"), std::string("\U000E0001"), std::string("\U000E007F"),
           std::string("\U0001D173"),                              // format characters
           std::string("\uFFFD"),                                  // replacement character
           std::string("\xC3"), std::string("\xC0\x80"), std::string("\xED\xA0\x80"),
           std::string("\xF4\x90\x80\x80"), std::string("\x80"),   // not UTF-8
       }) {
    EXPECT_FALSE(plainReaderText(text, lineFeeds::allowed)) << testing::PrintToString(text);
  }
}

// The short form for valid UTF-8 must give the same answer for every
// character at the edges of its short ways, wherever it stands in a block
// of eight bytes.
TEST(PlainReaderText, TheFormForValidUtf8Agrees) {
  const char32_t edges[] = {
      0x00, 0x09, 0x0A, 0x0D, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0x85, 0x9F, 0xA0, 0xAC, 0xAD, 0xAE,
      0xBF, 0xC0, 0xE4, 0xFF, 0x100, 0x3B1, 0x43F, 0x5FF, 0x600, 0x605, 0x606, 0x61C, 0x6DD, 0x70F,
      0x7FF, 0x800, 0x200A, 0x200B, 0x2028, 0x202E, 0x202F, 0x2064, 0x2065, 0x2066, 0x206F, 0x2070,
      0xE000, 0xFEFE, 0xFEFF, 0xFFF8, 0xFFF9, 0xFFFB, 0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000,
      0x110BD, 0x1D173, 0x1F600, 0xE0001, 0xE007F, 0x10FFFF,
  };
  const auto utf8 = [](char32_t c) {
    std::string bytes;
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | c >> 6);
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | c >> 12);
      bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | c >> 18);
      bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    return bytes;
  };
  // Alone, and beside a neighbour that the short ways take or leave.
  const std::string neighbours[] = {"", utf8(0xE4), utf8(0x5FF), utf8(0x600), utf8(0xAD), "\n", "\x7F"};
  for (const char32_t c : edges) {
    for (const std::string& neighbour : neighbours) {
      for (std::size_t before = 0; before < 10; ++before) {
        for (const std::string& text : {std::string(before, 'a') + utf8(c) + neighbour + std::string(9, 'b'),
                                        std::string(before, 'a') + neighbour + utf8(c) + std::string(9, 'b')}) {
          for (const lineFeeds feeds : {lineFeeds::refused, lineFeeds::allowed}) {
            EXPECT_EQ(plainValidReaderText(text, feeds), plainReaderText(text, feeds))
                << "U+" << std::hex << static_cast<unsigned>(c) << " in " << testing::PrintToString(text);
          }
        }
      }
    }
  }
}

// The check of a whole line takes short ways for ASCII runs and the common
// sequences; wherever a sequence stands, it must agree with decoding the
// text code point by code point.
TEST(ValidUtf8, AgreesWithDecodingWhereverASequenceStands) {
  const std::string sequences[] = {
      "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xE1\x80\x80", "\xEC\xBF\xBF", "\xED\x9F\xBF",
      "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",  // valid
      "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",      // overlong, surrogate
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\x80", "\xBF",                 // beyond, no lead
      "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3\x41", "\xE2\x41\x82", "\xE2\x82\x41",  // cut short
      "\xC3\xA4\xC3\xA4", "\xDF\xBF\xC2\x80", "\xC3\xA4\xE2\x82\xAC",                   // neighbours
      "\xC3\xC3\xA4", "\xC3\xA4\xA4", "\xC2\xC2", "\xC1\x80\xC3\xA4", "\xC3\xA4\xED\xA0\x80",
  };
  const auto decodes = [](const std::string& text) {
    for (std::size_t pos = 0; pos < text.size();) {
      if (!decodeUtf8(text, pos)) return false;
    }
    return true;
  };
  for (const std::string& sequence : sequences) {
    for (std::size_t before = 0; before < 10; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{9}}) {
        const std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
        EXPECT_EQ(validUtf8(text), decodes(text)) << testing::PrintToString(text);
      }
    }
  }
}

}  // namespace
