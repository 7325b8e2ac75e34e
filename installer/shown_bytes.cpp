/*
 * Builds hexadecimal text from the lowest digit up, putting each new digit in front.
 */
#include "installer/shown_bytes.h"

#include <string_view>

std::string HexDigits(char32_t value, int digits) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  // Zeros pad up to `digits`, but a larger value is never cut: 0x123 with 2 gives "123".
  for (int i = 0; i < digits || value != 0; ++i) {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  }
  return text;
}
