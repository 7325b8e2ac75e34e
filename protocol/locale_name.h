#pragma once

#include <string_view>

// Whether the locale the environment names for the character type (the
// first set of LC_ALL, LC_CTYPE and LANG, as POSIX orders them) uses UTF-8:
// its codeset, after the '.' and before any '@', spelt UTF-8 or utf8 in any
// case. Read from the names alone: the name is what the terminal was set up
// by, and it still says UTF-8 where that locale is not installed (a minimal
// system or container), where setlocale and nl_langinfo would answer ASCII.
// Loading the locale would also cost 13 page faults and some 60,000
// instructions at every start (callgrind, Debian 12), which no one would feel.
bool CharacterTypeIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

// The same for one locale name ("de_DE.UTF-8@euro", "C.utf8", "POSIX").
bool LocaleNameIsUtf8(std::string_view name);
