/*
 * Turns bytes into standard base64 and back through OpenSSL's block functions. Decoding checks
 * length, alphabet and padding itself before OpenSSL sees the text, because EVP_DecodeBlock passes
 * over blanks at the ends and does not report the padding. The padding count found by that check
 * is used again to cut the result to its true length.
 */
#include "ground/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace player {

namespace {

bool inAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// The 6-bit value of an alphabet character.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  // Relies on inAlphabet having passed: any other character would come out as 63.
  return c == '+' ? 62 : 63;
}

// Complete quads of alphabet characters, at most two "=" at the very end.
bool wellFormed(std::string_view text, std::size_t& padding) {
  if (text.size() % 4 != 0) return false;
  padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // A "=" left in the checked part fails as no alphabet character. In "A===" only two count as
  // padding, so the third is refused here.
  return std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), inAlphabet);
}

// The low bits of the last data character that carry no byte.
bool spareBitsZero(std::string_view text, std::size_t padding) {
  if (padding == 0) return true;
  const int last = sextet(text[text.size() - 1 - padding]);
  // One "=" leaves 2 spare bits (18 - 16), two leave 4 (12 - 8). "QQ==" passes, as Q is 16; "QR=="
  // fails, as R is 17 and its lowest bit is set.
  return padding == 1 ? (last & 0x03) == 0 : (last & 0x0F) == 0;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text, base64Form form) {
  std::string compact;
  if (form == base64Form::lenient) {
    compact.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(compact),
                 [](char c) { return c != '\r' && c != '\n'; });
    // From here text views compact, which must therefore live as long as the function.
    text = compact;
  }
  std::size_t padding = 0;
  if (!wellFormed(text, padding)) return std::nullopt;
  if (form == base64Form::strict && !spareBitsZero(text, padding)) return std::nullopt;
  if (text.empty()) return std::string{};

  std::string bytes(text.size() / 4 * 3, '\0');
  const int written =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  bytes.resize(static_cast<std::size_t>(written) - padding);
  return bytes;
}

std::string encodeBase64(std::string_view bytes) {
  // The extra byte is for the NUL that EVP_EncodeBlock appends. One input byte gives 4 + 1 = 5,
  // and the resize drops the NUL again.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::string encodeBase64Unpadded(std::string_view bytes) {
  std::string text = encodeBase64(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

}  // namespace player
