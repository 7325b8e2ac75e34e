/*
 * Checks that CursorColourAnswer finds the colour in a terminal's OSC 12 answer, whatever comes
 * before it and however the bytes are cut. Each case feeds a new object its pieces in order and
 * asks for the colour once at the end.
 */
#include "protocol/terminal_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
// The colour named in what the terminal sent, fed in the pieces given.
std::optional<std::string> Named(const std::vector<std::string>& pieces) {
  CursorColourAnswer answer;
  for (const std::string& piece : pieces) answer.Feed(piece);
  const auto colour = answer.Colour();
  return colour ? std::optional<std::string>(*colour) : std::nullopt;
}

TEST(CursorColourAnswerTest, TakesOnlyAWholeAnswerNamingAColour) {
  // An answer counts once its BEL or ST has come, and the first good one is kept. An Esc that
  // breaks off one string can start the next, so blue is found. A semicolon, a control sequence or
  // 64 characters yield no colour.
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::optional<std::string> colour;
  } cases[] = {
      {"ended by BEL", {"\x1b]12;rgb:ffff/0000/8080\a"}, "rgb:ffff/0000/8080"},
      {"ended by ST", {"\x1b]12;#5f5f5f\x1b\\"}, "#5f5f5f"},
      {"in pieces, keys before it", {"ab\x1b]1", "2;rgb:00/", "11/22", "\a"}, "rgb:00/11/22"},
      {"after another string", {"\x1b]11;rgb:0/0/0\a\x1b]12;red\a"}, "red"},
      {"after a broken one", {"\x1b]12;rg\x1b\x1b]12;blue\a"}, "blue"},
      {"the first of two", {"\x1b]12;red\a\x1b]12;blue\a"}, "red"},
      {"not ended yet", {"\x1b]12;rgb:ff/ff/ff"}, std::nullopt},
      {"empty", {"\x1b]12;\a"}, std::nullopt},
      {"a control sequence inside", {"\x1b]12;red\x1b[31m\a"}, std::nullopt},
      {"a semicolon inside", {"\x1b]12;red;2J\a"}, std::nullopt},
      {"too long to be a colour", {"\x1b]12;" + std::string(64, 'f') + "\a"}, std::nullopt},
      {"another colour's answer", {"\x1b]10;rgb:ff/ff/ff\a"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Named(c.pieces), c.colour) << c.what;
}
}  // namespace
