/*
 * Feeds byte strings to Utf8Front and checks the one character it finds at the front. The outcomes
 * differ in what more input could do: an incomplete start may still become a character, an invalid
 * one cannot.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {
using Status = Utf8Character::Status;

struct Utf8Case {
  const char* what;
  std::string bytes;
  Status status;
  // Left at zero in cases that are not valid, where neither this nor the length is compared.
  char32_t code_point = 0;
  std::size_t length = 0;
};

void PrintTo(const Utf8Case& c, std::ostream* out) {
  *out << c.what;
}

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, TellsTheCharacterAtTheFront) {
  const Utf8Case& c = GetParam();
  const Utf8Character got = Utf8Front(c.bytes);
  EXPECT_EQ(got.status, c.status);
  if (c.status == Status::kValid) {
    EXPECT_EQ(got.code_point, c.code_point);
    EXPECT_EQ(got.length, c.length);
  }
}

// For example, e2 96 91 carries the bits 2, 16 and 11 in hex: 2000 + 580 + 11 gives 2591. The
// overlong form c0 af would spell 2f, which has a one-byte form, and is refused.
const Utf8Case kCases[] = {
    {"ASCII", "a", Status::kValid, 'a', 1},
    {"two bytes, what follows left alone", "\xc3\xa9x", Status::kValid, 0xe9, 2},
    {"three bytes", "\xe2\x96\x91", Status::kValid, 0x2591, 3},
    {"four bytes, the last code point", "\xf4\x8f\xbf\xbf", Status::kValid, 0x10ffff, 4},
    {"a C1 control", "\xc2\x9b", Status::kValid, 0x9b, 2},
    {"cut after the lead byte", "\xe2", Status::kIncomplete},
    {"cut inside", "\xe2\x96", Status::kIncomplete},
    {"nothing at all", "", Status::kIncomplete},
    {"a continuation byte first", "\x80", Status::kInvalid},
    {"a lead byte never used", "\xff", Status::kInvalid},
    {"an overlong two-byte form", "\xc0\xaf", Status::kInvalid},
    {"an overlong three-byte form", "\xe0\x80\xaf", Status::kInvalid},
    {"a surrogate", "\xed\xa0\x80", Status::kInvalid},
    {"past U+10FFFF", "\xf4\x90\x80\x80", Status::kInvalid},
    {"a lead byte before ASCII", "\xc3x", Status::kInvalid},
};
INSTANTIATE_TEST_SUITE_P(Characters, Utf8Decoding, testing::ValuesIn(kCases));
}  // namespace
