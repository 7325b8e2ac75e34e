/*
 * Runs one edit of a screen field as a loop: wait for a key that the field's kind accepts, pass it
 * to the command or character dispatcher, and repeat until Finished is set. The request carries
 * the key between these steps: AcceptKey fills KeyText, KeyCode and KeyExtended, and the loop
 * branches on KeyExtended. Enter has to run first, because it checks the request and sets the
 * working columns, which are screen columns and not offsets into the field. Exit builds the result
 * from the screen cells.
 */
#include "field_editor/field_editor.h"

#include "field_editor/key_filter.h"
#include "platform/console.h"
#include "platform/pc_keys.h"
#include "platform/program.h"

namespace {
using pc_key::kBackspace;
using pc_key::kEnter;
using pc_key::kEsc;
}  // namespace

FieldEditor::FieldEditor(FieldRequest& request, const FieldKindTable& kinds,
                         ConsoleServices& console)
    : request_(request), kinds_(kinds), console_(console) {}

void FieldEditor::operator()() {
  Enter();
  while (!work_.Finished) {
    ReadKey();
    if (request_.KeyExtended != kFalse) {
      DispatchCommandKey();
    } else {
      DispatchCharacter();
    }
  }
  Exit();
}

void FieldEditor::CheckRequest() {
  const int last = request_.Column + request_.Width - 1;
  const bool on_screen = request_.Row >= 1 && request_.Row <= Screen::kRows &&
                         request_.Column >= 1 && request_.Width >= 1 && last <= Screen::kColumns;
  // With kColumns at 80, Column 71 and Width 10 give last = 80, which is refused from row
  // kScrollRows down.
  const bool scrolls = last == Screen::kColumns && request_.Row >= Screen::kScrollRows;
  if (!on_screen || scrolls) {
    ErrorReport(console_, ErrorNumber::kConsoleArgument, Place::kFieldRequest);
  }
}

void FieldEditor::Enter() {
  CheckRequest();
  work_.Finished = false;
  work_.LastColumn = request_.Column + request_.Width - 1;
  work_.CursorColumn = request_.Column;
  // Needs LastColumn set, as trailing blanks are counted back from it.
  FindTextEnd();
  console_.SetCursorVisible(request_.CursorVisible);
  console_.MoveCursor(request_.Row, request_.Column);
}

void FieldEditor::FindTextEnd() {
  work_.TextEnd = work_.LastColumn;
  // With the cursor on the first column, the whole field lands in TailText.
  work_.CursorColumn = request_.Column;
  ReadBackField();
  // A field at column 5, width 10, showing AB reads as ten characters; dropping eight spaces moves
  // TextEnd from 14 to 6. An all-blank field leaves TextEnd at Column - 1.
  while (!work_.TailText.empty() && work_.TailText.back() == ' ') {
    work_.TailText.pop_back();
    --work_.TextEnd;
  }
}

void FieldEditor::ReadBackField() {
  console_.SetCursorVisible(0);
  work_.HeadText.clear();
  work_.TailText.clear();
  for (int column = request_.Column; column < work_.CursorColumn; ++column) {
    work_.HeadText += static_cast<char>(console_.ReadCell(request_.Row, column));
  }
  for (int column = work_.CursorColumn; column <= work_.TextEnd; ++column) {
    work_.TailText += static_cast<char>(console_.ReadCell(request_.Row, column));
  }
  console_.SetCursorVisible(request_.CursorVisible);
}

void FieldEditor::Exit() {
  ReadBackField();
  request_.ResultText = work_.HeadText + work_.TailText;
  // In toggle mode an accepted key other than Enter is itself the result, replacing the cell text.
  if (request_.ToggleMode != kFalse && request_.KeyCode != kEnter) {
    request_.ResultText = request_.KeyText;
  }
  request_.ToggleMode = kFalse;
  request_.CursorVisible = 0;
}

void FieldEditor::ReadKey() {
  for (;;) {
    const KeyEvent event = console_.PollKey();
    if (event.kind == KeyEvent::Kind::kNone) {
      console_.WaitForKey();
      continue;
    }
    if (event.kind == KeyEvent::Kind::kKey && AcceptKey(event.key)) return;
    // Reached for refused keys and for events that are neither kNone nor kKey.
    console_.Beep();
  }
}

// Whether the field takes the key; the request holds the key either way.
bool FieldEditor::AcceptKey(PcKey key) {
  request_.KeyText = std::string(1, static_cast<char>(key.code));
  request_.KeyCode = key.code;
  request_.KeyExtended = key.extended ? kTrue : kFalse;
  // Never filtered, and accepted in every kind.
  if (key == pc_key::Character(kEnter) || key == pc_key::Character(kBackspace) ||
      key == pc_key::Character(kEsc)) {
    return true;
  }
  const auto shown = FilterKey(KindEntry(kinds_, request_.Kind), key.code, key.extended);
  if (!shown) return false;
  request_.KeyText = std::string(1, *shown);
  return true;
}
