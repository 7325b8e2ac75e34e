#pragma once

#include <string>

// A parameterised capability of the loaded terminfo entry (cup, setaf) with
// numbers filled in, or one (Cs) with a text. Empty where the entry's string
// would take a number for a text or ask for more than is given (tiparm
// would read memory that is not there), or tiparm fails: a hostile entry is
// a missing capability.
std::string WithNumbers(const std::string& capability, int first, int second = 0);
std::string WithText(const std::string& capability, const char* text);
