#include "protocol/locale_name.h"

#include <cctype>
#include <string>

bool LocaleNameIsUtf8(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  // The C library's own spelling rule for a codeset: letters and digits
  // only, in small letters ("UTF-8", "utf8", "Utf_8" are one). The program
  // never sets a locale, so std::tolower folds ASCII alone.
  std::string folded;
  for (const char c : codeset) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) folded += static_cast<char>(std::tolower(byte));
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
