#pragma once

// ASCII's capital letters as small ones, everything else as it is: the C
// locale's folding, without the C library's tables.
constexpr char32_t AsciiLower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
