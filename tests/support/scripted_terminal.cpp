/*
 * Plays a script from the front of one queue, where keys and actions leave in order; once it is
 * empty, TakeKey reports no key while WaitForInput throws.
 */
#include "tests/support/scripted_terminal.h"

void ScriptedTerminal::Type(const std::string& text) {
  for (char c : text) Press(pc_key::Character(static_cast<unsigned char>(c)));
}

void ScriptedTerminal::Show(const Screen& screen) {
  ++shows;
  shown = screen;
}

void ScriptedTerminal::RunActions() {
  while (!script_.empty() && std::holds_alternative<Action>(script_.front())) {
    Action action = std::get<Action>(script_.front());
    // Taken off the queue before it runs, so an action may itself add steps or discard the rest.
    script_.pop_front();
    action();
  }
}

KeyEvent ScriptedTerminal::TakeKey() {
  RunActions();
  if (script_.empty()) return KeyEvent::None();
  const KeyEvent event = std::get<KeyEvent>(script_.front());
  script_.pop_front();
  return event;
}

void ScriptedTerminal::WaitForInput(std::optional<std::chrono::milliseconds> /*timeout*/) {
  RunActions();
  if (script_.empty()) throw ScriptExhausted();
}

void ScriptedTerminal::DiscardInput() {
  ++discards;
  script_.clear();
}
