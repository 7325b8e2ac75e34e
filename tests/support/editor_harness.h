#pragma once

#include <string>

#include "field_editor/field_editor.h"
#include "tests/support/console_harness.h"

// The kinds a caller of the editor might set up, numbered as the tests
// use them: 1 letters, 2 yes/no, 3 a toggle.
inline void SetUpSampleKinds(FieldKindTable& kinds) {
  kinds[1] = {.ExtendedKeys = {pc_key::kRight, pc_key::kLeft, pc_key::kEnd, pc_key::kDelete},
              .ExtraChars = ": \x1b",
              .CharHigh = 'z',
              .CharLow = 'A',
              .FoldUpper = kTrue};
  kinds[2] = {.ExtendedKeys = {}, .ExtraChars = "yYnN", .FoldUpper = kTrue};
  kinds[3] = {.ExtendedKeys = {}, .ExtraChars = " "};
}

// One field on a scripted console, with those kinds.
struct EditorHarness : ConsoleHarness {
  FieldKindTable kinds{};
  FieldRequest request;
  FieldEditor editor{request, kinds, console};

  EditorHarness() { SetUpSampleKinds(kinds); }

  // Draws the initial text, then edits a field at row 5, column 11.
  void Edit(int kind, int width, const std::string& shown, int toggle = kFalse) {
    console.MoveCursor(5, 11);
    console.WriteText(shown + std::string(static_cast<std::size_t>(width) - shown.size(), ' '));
    request.Kind = kind;
    request.Row = 5;
    request.Column = 11;
    request.Width = width;
    request.ToggleMode = toggle;
    request.CursorVisible = 1;
    editor();
  }
  std::string Cells(int width) const { return console.screen().RowText(5).substr(10, width); }
};
