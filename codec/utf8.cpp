/*
 * Decodes UTF-8 by hand, one sequence at a time. Next checks the lead byte's range, each trail
 * byte, then the assembled value. IsValid calls Next until the end of the text.
 */
#include "codec/utf8.h"

namespace utf8 {

namespace {

bool IsTrail(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool Next(std::string_view text, size_t* at, char32_t* codePoint) {
  const size_t i = *at;
  if (i >= text.size()) return false;
  const unsigned char b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *codePoint = b0;
    *at = i + 1;
    return true;
  }
  size_t length;
  char32_t value;
  char32_t least;
  // For example, E2 82 AC gives length 3, value 2, then 0x82, then 0x20AC, which is at least 0x800
  // and so is accepted.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07, least = 0x10000;
  } else {
    return false;  // a trail byte, C0/C1 (always overlong) or F5-FF
  }
  // This cannot underflow, because i < size was checked above.
  if (text.size() - i < length) return false;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = static_cast<unsigned char>(text[i + k]);
    if (!IsTrail(b)) return false;
    value = (value << 6) | (b & 0x3F);
  }
  // The least bound rejects overlong forms such as E0 80 80, which gives 0. F4 90 80 80 exceeds
  // 0x10FFFF.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *codePoint = value;
  *at = i + length;
  return true;
}

bool IsValid(std::string_view text) {
  size_t at = 0;
  char32_t codePoint;
  while (at < text.size()) {
    if (!Next(text, &at, &codePoint)) return false;
  }
  return true;
}

}  // namespace utf8
