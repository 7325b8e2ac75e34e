#pragma once

#include <cstdint>
#include <optional>

// The Unicode code point of the glyph the PC shows for a byte.
char32_t Cp437Glyph(std::uint8_t code);
// The byte a typed character stands for (printable characters only).
std::optional<std::uint8_t> Cp437FromUnicode(char32_t code_point);
