#include "protocol/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.h"

// The compiler's table of code page 437 in UTF-8 says what the code page
// says, byte for byte, and its ASCII form keeps ASCII alone.
TEST(Cp437Glyphs, EveryCodeInUtf8AndInAsciiIsItsGlyph) {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const std::string_view utf8 = Cp437GlyphUtf8(byte);
    const Utf8Character decoded = Utf8Front(utf8);
    EXPECT_EQ(decoded.status, Utf8Character::Status::kValid) << code;
    EXPECT_EQ(decoded.length, utf8.size()) << code;
    EXPECT_EQ(decoded.code_point, Cp437Glyph(byte)) << code;
    const char32_t glyph = Cp437Glyph(byte);
    const std::string ascii(1, glyph >= 32 && glyph < 127 ? static_cast<char>(glyph) : '?');
    EXPECT_EQ(Cp437GlyphAscii(byte), ascii) << code;
  }
}
