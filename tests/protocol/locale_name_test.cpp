/*
 * Checks how a UTF-8 locale is told from others: first by single locale names, then by the values
 * of LC_ALL, LC_CTYPE and LANG, of which the first one set decides alone.
 */
#include "protocol/locale_name.h"

#include <gtest/gtest.h>

namespace {
TEST(LocaleName, TheCodesetDecidesInAnySpelling) {
  // The codeset must match as a whole, so utf8x fails, and a name without one is not UTF-8.
  const std::pair<const char*, bool> cases[] = {
      {"C.UTF-8", true},
      {"C.utf8", true},
      {"en_US.UTF-8", true},
      {"de_DE.utf-8@euro", true},
      {"sr_RS.UTF-8@latin", true},
      {"en_GB.Utf_8", true},  // the C library drops all but letters and digits
      {"C", false},
      {"POSIX", false},
      {"", false},
      {"en_US", false},
      {"en_US.ISO-8859-1", false},
      {"de_DE@euro", false},
      {"ja_JP.eucJP", false},
      {"en_US.UTF-16", false},
      {"en_US.utf8x", false},
  };
  for (const auto& [name, utf8] : cases) EXPECT_EQ(LocaleNameIsUtf8(name), utf8) << name;
}

TEST(LocaleName, TheFirstSetOfLcAllLcCtypeAndLangCounts) {
  EXPECT_TRUE(CharacterTypeIsUtf8(nullptr, nullptr, "en_US.UTF-8"));
  // Empty counts as unset, just like null.
  EXPECT_TRUE(CharacterTypeIsUtf8("", "C.UTF-8", "C"));
  EXPECT_FALSE(CharacterTypeIsUtf8("C", "C.UTF-8", "en_US.UTF-8")) << "LC_ALL wins";
  EXPECT_FALSE(CharacterTypeIsUtf8(nullptr, "POSIX", "en_US.UTF-8")) << "then LC_CTYPE";
  EXPECT_FALSE(CharacterTypeIsUtf8(nullptr, nullptr, nullptr));
}
}  // namespace
