#pragma once

#include <string_view>

// Whether the locale the environment names for the character type (the
// first set of LC_ALL, LC_CTYPE and LANG, as POSIX orders them) uses UTF-8:
// its codeset, after the '.' and before any '@', spelt UTF-8 or utf8 in any
// case. Read from the names alone, so that no locale file is loaded.
bool CharacterTypeIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

// The same for one locale name ("de_DE.UTF-8@euro", "C.utf8", "POSIX").
bool LocaleNameIsUtf8(std::string_view name);
