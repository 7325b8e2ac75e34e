#pragma once

#include <string>

// A number in hexadecimal capitals, with at least `digits` digits: how every
// byte and character that cannot be shown as itself is written out.
std::string HexDigits(char32_t value, int digits);
