#include "field_editor/field_editor.h"

#include "field_editor/key_filter.h"
#include "platform/console.h"

namespace {
constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr int kEsc = 27;
}  // namespace

FieldEditor::FieldEditor(FieldRequest& request, const FieldKindTable& kinds,
                         ConsoleServices& console)
    : request_(request), kinds_(kinds), console_(console) {}

void FieldEditor::operator()() {
  Enter();
  while (!Finished) {
    ReadKey();
    if (request_.KeyExtended != kFalse) {
      DispatchCommandKey();
    } else {
      DispatchCharacter();
    }
  }
  Exit();
}

void FieldEditor::Enter() {
  Finished = false;
  LastColumn = request_.Column + request_.Width - 1;
  CursorColumn = request_.Column;
  FindTextEnd();
  console_.SetCursorVisible(request_.CursorVisible);
  console_.MoveCursor(request_.Row, request_.Column);
}

void FieldEditor::FindTextEnd() {
  TextEnd = LastColumn;
  CursorColumn = request_.Column;
  ReadBackField();
  while (!TailText.empty() && TailText.back() == ' ') {
    TailText.pop_back();
    --TextEnd;
  }
}

void FieldEditor::ReadBackField() {
  console_.SetCursorVisible(0);
  HeadText.clear();
  TailText.clear();
  for (int column = request_.Column; column < CursorColumn; ++column) {
    HeadText += static_cast<char>(console_.ReadCell(request_.Row, column));
  }
  for (int column = CursorColumn; column <= TextEnd; ++column) {
    TailText += static_cast<char>(console_.ReadCell(request_.Row, column));
  }
  console_.SetCursorVisible(request_.CursorVisible);
}

void FieldEditor::Exit() {
  ReadBackField();
  request_.ResultText = HeadText + TailText;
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
    if (FilterKey(KindEntry(kinds_, request_.Kind), request_)) return;
    console_.Beep();
  }
}
