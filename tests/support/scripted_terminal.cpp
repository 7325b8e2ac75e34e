#include "tests/support/scripted_terminal.h"

void ScriptedTerminal::Type(const std::string& text) {
  for (char c : text) script_.emplace_back(std::in_place_type<std::string>, 1, c);
}

void ScriptedTerminal::Show(const Screen& screen) {
  ++shows;
  shown = screen;
}

void ScriptedTerminal::RunActions() {
  while (!script_.empty() && std::holds_alternative<Action>(script_.front())) {
    Action action = std::get<Action>(script_.front());
    script_.pop_front();
    action();
  }
}

std::string ScriptedTerminal::TakeKey() {
  RunActions();
  if (script_.empty()) return {};
  std::string key = std::get<std::string>(script_.front());
  script_.pop_front();
  return key;
}

void ScriptedTerminal::WaitForInput(std::optional<std::chrono::milliseconds> /*timeout*/) {
  RunActions();
  if (script_.empty()) throw ScriptExhausted();
}

void ScriptedTerminal::DiscardInput() {
  ++discards;
  script_.clear();
}
