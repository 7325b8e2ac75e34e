/*
 * Checks how FilterKey treats extended codes, the calls whose last argument is true.
 */
#include "field_editor/key_filter.h"

#include <gtest/gtest.h>

namespace {
TEST(KeyFilter, AnExtendedRangeAdmitsItsBoundsOnly) {
  FieldKind kind;
  kind.ExtendedLow = 59;
  kind.ExtendedHigh = 68;
  // 58 and 69 sit just outside the inclusive range 59 to 68.
  for (auto [code, accepted] : {std::pair{58, false}, {59, true}, {68, true}, {69, false}}) {
    EXPECT_EQ(FilterKey(kind, code, true).has_value(), accepted) << code;
  }
}

TEST(KeyFilter, ExtendedKeysAreNeverFolded) {
  FieldKind kind;
  kind.ExtendedKeys = "a";
  kind.FoldUpper = 1;
  EXPECT_EQ(FilterKey(kind, 'a', true), 'a');
}
}  // namespace
