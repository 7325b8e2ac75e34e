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
  FindTextEnd();
  console_.SetCursorVisible(request_.CursorVisible);
  console_.MoveCursor(request_.Row, request_.Column);
}

void FieldEditor::FindTextEnd() {
  work_.TextEnd = work_.LastColumn;
  work_.CursorColumn = request_.Column;
  ReadBackField();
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
  if (request_.ToggleMode != kFalse && request_.KeyCode != kEnter) {
    request_.ResultText = request_.KeyText;
  }
  request_.ToggleMode = kFalse;
  request_.CursorVisible = 0;
}

void FieldEditor::ReadKey() {
  for (;;) {
    const std::string key = console_.PollKey();
    if (key.empty()) {
      console_.WaitForKey();
      continue;
    }
    request_.KeyText = key;
    request_.KeyCode = static_cast<unsigned char>(key[0]);
    if (request_.KeyCode == kEnter || request_.KeyCode == kBackspace || request_.KeyCode == kEsc) {
      request_.KeyExtended = kFalse;
      return;
    }
    if (key.size() == 2 && key[0] == '\0') {
      request_.KeyExtended = kTrue;
      request_.KeyText = key.substr(1);
      request_.KeyCode = static_cast<unsigned char>(key[1]);
    } else {
      request_.KeyExtended = kFalse;
    }
    const auto shown = FilterKey(KindEntry(kinds_, request_.Kind), request_.KeyCode,
                                 request_.KeyExtended != kFalse);
    if (shown) {
      request_.KeyText = std::string(1, *shown);
      return;
    }
    console_.Beep();
  }
}
