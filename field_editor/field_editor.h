#pragma once

#include <string>

#include "field_editor/field_request.h"
#include "platform/pc_keys.h"

class ConsoleServices;

// Edits one field of the screen in place. The screen is the only store of
// the text: the editor writes cells and reads them back when it needs the
// text. The caller draws the field's value, fills the request and calls.
//
// Precondition of every request: the field lies on the screen, and its last
// cell is not column 80 of rows 24 or 25, where typing would scroll the
// screen under the field. A request that breaks it ends the program with
// error 5, as a console argument out of range does.
class FieldEditor {
 public:
  FieldEditor(FieldRequest& request, const FieldKindTable& kinds, ConsoleServices& console);
  void operator()();

 private:
  // Entry and exit.
  void Enter();
  void CheckRequest();
  void FindTextEnd();
  void ReadBackField();
  void Exit();
  // Keys.
  void ReadKey();
  bool AcceptKey(PcKey key);
  // Dispatch and commands (editing_commands.cpp).
  void DispatchCharacter();
  void DispatchCommandKey();
  void Finish() { work_.Finished = true; }
  void Type();
  void Move(int column);
  void MoveRight() { Move(work_.CursorColumn + 1); }
  void MoveLeft() { Move(work_.CursorColumn - 1); }
  void MoveToEnd() { Move(work_.TextEnd + 1); }
  void ClearField();
  void Backspace();
  void EraseCell(int column);
  void RemoveCharacter();

  friend struct EditingCommands;

  FieldRequest& request_;
  const FieldKindTable& kinds_;
  ConsoleServices& console_;

  // The editor's own working state, set up anew at every entry; apart from
  // the blocks it shares with its caller.
  struct WorkingState {
    int LastColumn = 0;
    int CursorColumn = 0;
    int TextEnd = 0;
    bool Finished = false;
    std::string HeadText;
    std::string TailText;
  };
  WorkingState work_;
};
