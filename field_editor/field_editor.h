#pragma once

#include <string>

#include "field_editor/field_request.h"

class ConsoleServices;

// Edits one field of the screen in place. The screen is the only store of
// the text: the editor writes cells and reads them back when it needs the
// text. The caller draws the field's value, fills the request and calls.
class FieldEditor {
 public:
  FieldEditor(FieldRequest& request, const FieldKindTable& kinds, ConsoleServices& console);
  void operator()();

 private:
  // Entry and exit.
  void Enter();
  void FindTextEnd();
  void ReadBackField();
  void Exit();
  // Keys.
  void ReadKey();
  // Dispatch and commands (editing_commands.cpp).
  void DispatchCharacter();
  void DispatchCommandKey();
  void Finish() { Finished = true; }
  void Type();
  void Move(int column);
  void MoveRight() { Move(CursorColumn + 1); }
  void MoveLeft() { Move(CursorColumn - 1); }
  void MoveToEnd() { Move(TextEnd + 1); }
  void ClearField();
  void Backspace();
  void EraseCell(int column);
  void RemoveCharacter();

  friend struct EditingCommands;

  FieldRequest& request_;
  const FieldKindTable& kinds_;
  ConsoleServices& console_;

  // Working state, set up anew at every entry.
  int LastColumn = 0;
  int CursorColumn = 0;
  int TextEnd = 0;
  bool Finished = false;
  std::string HeadText;
  std::string TailText;
};
