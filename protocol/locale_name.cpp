/*
 * Picks one locale name, then folds its codeset to lower case without hyphens, so one comparison
 * covers every accepted spelling.
 */
#include "protocol/locale_name.h"

#include <string>

#include "protocol/ascii.h"

bool LocaleNameIsUtf8(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  // Without an '@', find returns npos and the whole rest stays.
  codeset = codeset.substr(0, codeset.find('@'));
  std::string folded;
  for (const char c : codeset) {
    // The library's tables would map a block of its data for one name.
    if (c != '-') folded += static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

bool CharacterTypeIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* name : {lc_all, lc_ctype, lang}) {
    // Empty counts as unset; LC_ALL "C" gives false even if LANG is "C.utf8".
    if (name != nullptr && *name != '\0') return LocaleNameIsUtf8(name);
  }
  return false;
}
