#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The Unicode code point of the glyph the PC shows for a byte.
char32_t Cp437Glyph(std::uint8_t code);
// That glyph in UTF-8.
std::string_view Cp437GlyphUtf8(std::uint8_t code);
// That glyph where only ASCII can be shown: itself, or "?" outside ASCII.
std::string_view Cp437GlyphAscii(std::uint8_t code);
// The byte a typed character stands for (printable characters only).
std::optional<std::uint8_t> Cp437FromUnicode(char32_t code_point);
