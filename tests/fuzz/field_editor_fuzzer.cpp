// Any key stream into a field of any kind and width: the field shows exactly
// the text it will return, the cursor stays in it, no other cell changes,
// and only the keys that end an edit end it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/editor_harness.h"

namespace {
bool EscEmpties(const EditorHarness& h, int kind) {
  return KindEntry(h.kinds, kind).ExtraChars.find('\x1b') != std::string::npos;
}

bool EndsTheEdit(const EditorHarness& h, int kind, bool toggle) {
  const FieldRequest& r = h.request;
  if (r.KeyExtended != kFalse) {
    if (r.KeyCode == 83) return false;  // Delete never ends
    return toggle || (r.KeyCode != 75 && r.KeyCode != 77 && r.KeyCode != 79);
  }
  if (r.KeyCode == 8) return false;
  if (r.KeyCode == 27) return !EscEmpties(h, kind);
  return r.KeyCode < 32 || toggle;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int kind = data[0] % 12;  // 11 lies outside the table
  const int column = 1 + data[1] % 80;
  const int width = 1 + data[2] % (81 - column);
  const bool toggle = (data[3] & 1) != 0;
  const int row = 1 + (data[3] >> 1) % 23;  // rows 24 and 25 scroll when the last cell is typed

  EditorHarness h;
  for (int r = 1; r <= 25; ++r) {
    h.console.MoveCursor(r, 1);
    h.console.WriteText(std::string(79, static_cast<char>('!' + r)));
  }
  const Screen before = h.console.screen();
  auto check_cells = [&] {
    const Screen& now = h.console.screen();
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (r == row && c >= column && c < column + width) continue;
        FUZZ_CHECK(now.Cell(r, c) == before.Cell(r, c));
      }
    }
    FUZZ_CHECK(now.CursorRow() == row);
    FUZZ_CHECK(now.CursorColumn() >= column && now.CursorColumn() < column + width);
  };
  for (std::size_t i = 4; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      h.terminal.Press(keys::Extended(data[++i]));
    } else {
      h.terminal.Press(keys::Character(data[i]));
    }
    h.terminal.Then(check_cells);
  }
  h.console.MoveCursor(row, column);
  h.console.WriteText(std::string(static_cast<std::size_t>(width), ' '));
  h.request.Kind = kind;
  h.request.Row = row;
  h.request.Column = column;
  h.request.Width = width;
  h.request.ToggleMode = toggle ? kTrue : kFalse;
  h.request.CursorVisible = 1;
  try {
    h.editor();
  } catch (const ScriptExhausted&) {
    return 0;  // the keys ran out before one ended the edit
  }
  check_cells();
  FUZZ_CHECK(EndsTheEdit(h, kind, toggle));
  FUZZ_CHECK(h.request.ToggleMode == kFalse && h.request.CursorVisible == 0);
  const std::string& result = h.request.ResultText;
  if (!toggle || h.request.KeyCode == 13) {
    FUZZ_CHECK(result.size() <= static_cast<std::size_t>(width));
    const std::string cells = h.console.screen().RowText(row).substr(column - 1, width);
    FUZZ_CHECK(cells == result + std::string(width - result.size(), ' '));
  } else {
    FUZZ_CHECK(result == h.request.KeyText);
  }
  return 0;
}
