// The form's field kinds through the editor's key filter: which keys each
// field takes, and what it shows for them.
#include <gtest/gtest.h>

#include "field_editor/key_filter.h"
#include "installer/record_rules.h"

namespace {
struct FilterCase {
  int kind;
  int code;
  bool extended;
  bool accepted;
  int handed_on = -1;  // the KeyText code handed on; -1: the code itself
};

const FilterCase kCases[] = {
    // Text: 65 to 122, the colon and the space, folded to capitals.
    {1, 'a', false, true, 'A'},
    {1, 'A', false, true},
    {1, 'z', false, true, 'Z'},
    {1, 64, false, false},
    {1, 65, false, true},
    {1, 90, false, true},
    {1, 91, false, true},
    {1, '\\', false, true},
    {1, 96, false, true},  // the grave accent is not folded
    {1, 97, false, true, 'A'},
    {1, 122, false, true, 'Z'},
    {1, 123, false, false},
    {1, 255, false, false},
    {1, ':', false, true},
    {1, ' ', false, true},
    {1, '0', false, false},
    {1, '9', false, false},
    {1, '.', false, false},
    {1, '/', false, false},
    {1, '-', false, false},
    {1, 9, false, false},
    {1, 1, false, false},
    {1, 77, true, true},
    {1, 75, true, true},
    {1, 79, true, true},
    {1, 83, true, true},
    {1, 71, true, false},
    {1, 72, true, false},
    {1, 80, true, false},
    {1, 82, true, false},
    {1, 73, true, false},
    {1, 81, true, false},
    {1, 59, true, false},
    {1, 30, true, false},   // Alt+A
    {1, 115, true, false},  // Ctrl+Left
    // Yes/no: y, Y, n, N only.
    {2, 'y', false, true, 'Y'},
    {2, 'Y', false, true},
    {2, 'n', false, true, 'N'},
    {2, 'N', false, true},
    {2, ' ', false, false},
    {2, 'a', false, false},
    {2, 'Z', false, false},
    {2, 77, true, false},
    // Toggle: the space only, unchanged.
    {3, ' ', false, true},
    {3, 'a', false, false},
    {3, '1', false, false},
    {3, 83, true, false},
    // Empty entries refuse everything.
    {0, 'A', false, false},
    {4, ' ', false, false},
    {10, 77, true, false},
    {-1, 'A', false, false},
    {11, 'A', false, false},
};

TEST(FormKinds, TakeOnlyTheKeysOfEachKind) {
  FieldKindTable kinds{};
  InitFieldKinds(kinds);
  for (const FilterCase& c : kCases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " code " + std::to_string(c.code) +
                 (c.extended ? " extended" : ""));
    const auto shown = FilterKey(KindEntry(kinds, c.kind), c.code, c.extended);
    EXPECT_EQ(shown.has_value(), c.accepted);
    if (shown) {
      EXPECT_EQ(*shown, static_cast<char>(c.handed_on >= 0 ? c.handed_on : c.code));
    }
  }
}

}  // namespace
