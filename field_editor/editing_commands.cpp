#include <algorithm>
#include <array>

#include "field_editor/field_editor.h"
#include "platform/console.h"
#include "platform/pc_keys.h"
#include "platform/screen.h"

namespace {
using pc_key::kBackspace;
using pc_key::kEnter;
using pc_key::kEsc;

// What the dispatch rows look at.
struct KeyFacts {
  int code;
  bool toggle_mode;
  bool esc_clears;  // the kind lists Esc among its characters
};
}  // namespace

// The dispatch tables: the first row that matches decides.
struct EditingCommands {
  using Command = void (FieldEditor::*)();
  struct Row {
    bool (*matches)(const KeyFacts&);
    Command command;
  };

  static constexpr std::array<Row, 7> kCharacterRows = {{
      {[](const KeyFacts& k) { return k.code == kBackspace; }, &FieldEditor::Backspace},
      {[](const KeyFacts& k) { return k.code == kEnter; }, &FieldEditor::Finish},
      {[](const KeyFacts& k) { return k.code == kEsc && k.esc_clears; }, &FieldEditor::ClearField},
      {[](const KeyFacts& k) { return k.code == kEsc; }, &FieldEditor::Finish},
      {[](const KeyFacts& k) { return k.code < 32; }, &FieldEditor::Finish},
      {[](const KeyFacts& k) { return k.toggle_mode; }, &FieldEditor::Finish},
      {[](const KeyFacts&) { return true; }, &FieldEditor::Type},
  }};

  static constexpr std::array<Row, 6> kCommandKeyRows = {{
      {[](const KeyFacts& k) { return k.code == pc_key::kDelete; }, &FieldEditor::ClearField},
      {[](const KeyFacts& k) { return k.toggle_mode; }, &FieldEditor::Finish},
      {[](const KeyFacts& k) { return k.code == pc_key::kRight; }, &FieldEditor::MoveRight},
      {[](const KeyFacts& k) { return k.code == pc_key::kLeft; }, &FieldEditor::MoveLeft},
      {[](const KeyFacts& k) { return k.code == pc_key::kEnd; }, &FieldEditor::MoveToEnd},
      {[](const KeyFacts&) { return true; }, &FieldEditor::Finish},
  }};

  template <std::size_t N>
  static void Dispatch(FieldEditor& editor, const std::array<Row, N>& rows) {
    const FieldRequest& request = editor.request_;
    const std::string& extra = KindEntry(editor.kinds_, request.Kind).ExtraChars;
    const KeyFacts facts{static_cast<unsigned char>(request.KeyText[0]),
                         request.ToggleMode != kFalse,
                         extra.find(static_cast<char>(kEsc)) != std::string::npos};
    for (const Row& row : rows) {
      if (row.matches(facts)) {
        (editor.*row.command)();
        return;
      }
    }
  }
};

void FieldEditor::DispatchCharacter() {
  EditingCommands::Dispatch(*this, EditingCommands::kCharacterRows);
}

void FieldEditor::DispatchCommandKey() {
  EditingCommands::Dispatch(*this, EditingCommands::kCommandKeyRows);
}

void FieldEditor::Type() {
  console_.WriteText(request_.KeyText);
  if (work_.CursorColumn > work_.TextEnd) work_.TextEnd = work_.CursorColumn;
  if (work_.CursorColumn == work_.LastColumn) {
    // The write moved the cursor on; the last cell takes the next key again.
    console_.WriteText(std::string(1, static_cast<char>(console_code::kLeft)));
  } else {
    ++work_.CursorColumn;
  }
}

void FieldEditor::Move(int column) {
  const int highest = std::min(work_.TextEnd + 1, work_.LastColumn);
  work_.CursorColumn = std::clamp(column, request_.Column, highest);
  console_.MoveCursor(request_.Row, work_.CursorColumn);
}

void FieldEditor::ClearField() {
  console_.MoveCursor(request_.Row, request_.Column);
  work_.CursorColumn = request_.Column;
  work_.TextEnd = request_.Column - 1;
  console_.WriteText(RepeatChar(request_.Width, ' '));
  console_.MoveCursor(request_.Row, request_.Column);
}

// Blanks one cell and leaves the cursor on it.
void FieldEditor::EraseCell(int column) {
  console_.MoveCursor(request_.Row, column);
  console_.WriteText(" ");
  console_.MoveCursor(request_.Row, column);
}

void FieldEditor::Backspace() {
  if (work_.TextEnd < request_.Column) {
    console_.Beep();
  } else if (work_.CursorColumn == work_.TextEnd + 1) {
    work_.CursorColumn = work_.TextEnd;
    EraseCell(work_.CursorColumn);
    --work_.TextEnd;
  } else if (work_.CursorColumn == request_.Column && work_.TextEnd == request_.Column) {
    EraseCell(work_.CursorColumn);
    work_.TextEnd = request_.Column - 1;
  } else {
    RemoveCharacter();
  }
}

// Inside the text: the character left of the cursor goes (the one under it
// on the first cell), the rest of the text closes up, and the cursor stays
// on the cell where the removed character stood.
void FieldEditor::RemoveCharacter() {
  ReadBackField();
  const int removed =
      work_.CursorColumn > request_.Column ? work_.CursorColumn - 1 : work_.CursorColumn;
  const std::string rest =
      work_.CursorColumn > request_.Column ? work_.TailText : work_.TailText.substr(1);
  console_.MoveCursor(request_.Row, removed);
  // Cells read back may hold any byte the file had: move them as glyphs.
  console_.WriteGlyphs(rest + " ");
  work_.CursorColumn = removed;
  --work_.TextEnd;
  console_.MoveCursor(request_.Row, work_.CursorColumn);
}
