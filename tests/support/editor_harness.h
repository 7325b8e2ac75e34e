#pragma once

#include <string>

#include "field_editor/field_editor.h"
#include "installer/dialogue.h"
#include "tests/support/console_harness.h"

// One field on a scripted console, with the installer's kinds.
struct EditorHarness : ConsoleHarness {
  FieldKindTable kinds{};
  FieldRequest request;
  FieldEditor editor{request, kinds, console};

  EditorHarness() { InitFieldKinds(kinds); }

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
