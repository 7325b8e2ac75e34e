#include <algorithm>
#include <array>

#include "field_editor/field_editor.h"
#include "platform/console.h"
#include "platform/screen.h"

namespace {
constexpr int kBackspaceCode = 8;
constexpr int kEnterCode = 13;
constexpr int kEscCode = 27;
constexpr int kMoveLeftCode = 29;
constexpr int kRightScan = 77;
constexpr int kLeftScan = 75;
constexpr int kEndScan = 79;
constexpr int kDeleteScan = 83;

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
      {[](const KeyFacts& k) { return k.code == kBackspaceCode; }, &FieldEditor::Backspace},
      {[](const KeyFacts& k) { return k.code == kEnterCode; }, &FieldEditor::Finish},
      {[](const KeyFacts& k) { return k.code == kEscCode && k.esc_clears; },
       &FieldEditor::ClearField},
      {[](const KeyFacts& k) { return k.code == kEscCode; }, &FieldEditor::Finish},
      {[](const KeyFacts& k) { return k.code < 32; }, &FieldEditor::Finish},
      {[](const KeyFacts& k) { return k.toggle_mode; }, &FieldEditor::Finish},
      {[](const KeyFacts&) { return true; }, &FieldEditor::Type},
  }};

  static constexpr std::array<Row, 6> kCommandKeyRows = {{
      {[](const KeyFacts& k) { return k.code == kDeleteScan; }, &FieldEditor::ClearField},
      {[](const KeyFacts& k) { return k.toggle_mode; }, &FieldEditor::Finish},
      {[](const KeyFacts& k) { return k.code == kRightScan; }, &FieldEditor::MoveRight},
      {[](const KeyFacts& k) { return k.code == kLeftScan; }, &FieldEditor::MoveLeft},
      {[](const KeyFacts& k) { return k.code == kEndScan; }, &FieldEditor::MoveToEnd},
      {[](const KeyFacts&) { return true; }, &FieldEditor::Finish},
  }};

  template <std::size_t N>
  static void Dispatch(FieldEditor& editor, const std::array<Row, N>& rows) {
    const FieldRequest& request = editor.request_;
    const std::string& extra = KindEntry(editor.kinds_, request.Kind).ExtraChars;
    const KeyFacts facts{static_cast<unsigned char>(request.KeyText[0]),
                         request.ToggleMode != kFalse,
                         extra.find(static_cast<char>(kEscCode)) != std::string::npos};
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
  if (CursorColumn > TextEnd) TextEnd = CursorColumn;
  if (CursorColumn == LastColumn) {
    // The write moved the cursor on; the last cell takes the next key again.
    console_.WriteText(std::string(1, static_cast<char>(kMoveLeftCode)));
  } else {
    ++CursorColumn;
  }
}

void FieldEditor::Move(int column) {
  const int highest = std::min(TextEnd + 1, LastColumn);
  CursorColumn = std::clamp(column, request_.Column, highest);
  console_.MoveCursor(request_.Row, CursorColumn);
}

void FieldEditor::ClearField() {
  console_.MoveCursor(request_.Row, request_.Column);
  CursorColumn = request_.Column;
  TextEnd = request_.Column - 1;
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
  if (TextEnd < request_.Column) {
    console_.Beep();
  } else if (CursorColumn == TextEnd + 1) {
    CursorColumn = TextEnd;
    EraseCell(CursorColumn);
    --TextEnd;
  } else if (CursorColumn == request_.Column && TextEnd == request_.Column) {
    EraseCell(CursorColumn);
    TextEnd = request_.Column - 1;
  } else {
    RemoveCharacter();
  }
}

// Inside the text: the character left of the cursor goes (the one under it
// on the first cell), the rest of the text closes up, and the cursor stays
// on the cell where the removed character stood.
void FieldEditor::RemoveCharacter() {
  ReadBackField();
  const int removed = CursorColumn > request_.Column ? CursorColumn - 1 : CursorColumn;
  const std::string rest = CursorColumn > request_.Column ? TailText : TailText.substr(1);
  console_.MoveCursor(request_.Row, removed);
  // Cells read back may hold any byte the file had: move them as glyphs.
  console_.WriteGlyphs(rest + " ");
  CursorColumn = removed;
  --TextEnd;
  console_.MoveCursor(request_.Row, CursorColumn);
}
