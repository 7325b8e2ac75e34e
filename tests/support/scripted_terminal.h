#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/key_event.h"
#include "platform/pc_keys.h"
#include "platform/screen.h"
#include "platform/terminal.h"

// A key as a script names it: one of keys:: below, or a character, written
// as a one-character literal ("a").
struct ScriptKey {
  constexpr ScriptKey(PcKey pressed) : key(pressed) {}
  template <std::size_t N>
  requires(N == 2) constexpr ScriptKey(const char (&character)[N])
      : key(pc_key::Character(static_cast<unsigned char>(character[0]))) {}
  PcKey key;
};

// Thrown when the program waits for a key the script does not have.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted()
      : std::runtime_error("the program waited for a key past the end of the script") {}
};

// A terminal that plays back key presses. An action in the script runs
// when the program reaches it, just before the key after it is taken.
class ScriptedTerminal final : public Terminal {
 public:
  using Action = std::function<void()>;
  using Step = std::variant<KeyEvent, Action>;

  void Type(const std::string& text);  // one key per character
  void Press(ScriptKey pressed) { script_.emplace_back(KeyEvent::Key(pressed.key)); }
  // A key the PC keyboard does not have.
  void PressRefused() { script_.emplace_back(KeyEvent::Refused()); }
  void Then(Action action) { script_.push_back(std::move(action)); }

  void Show(const Screen& screen) override;
  KeyEvent TakeKey() override;
  void WaitForInput(std::optional<std::chrono::milliseconds> timeout) override;
  void DiscardInput() override;
  void RingBell() override { ++bells; }

  int bells = 0;
  int shows = 0;
  int discards = 0;
  Screen shown;

 private:
  void RunActions();
  std::deque<Step> script_;
};

// Keys as a script presses them.
namespace keys {
using pc_key::Character;
using pc_key::Extended;
inline constexpr PcKey kEnter = Character(pc_key::kEnter);
inline constexpr PcKey kEsc = Character(pc_key::kEsc);
inline constexpr PcKey kBackspace = Character(pc_key::kBackspace);
inline constexpr PcKey kSpace = Character(pc_key::kSpace);
inline constexpr PcKey kRight = Extended(pc_key::kRight);
inline constexpr PcKey kLeft = Extended(pc_key::kLeft);
inline constexpr PcKey kEnd = Extended(pc_key::kEnd);
inline constexpr PcKey kDelete = Extended(pc_key::kDelete);
inline constexpr PcKey kHome = Extended(pc_key::kHome);
inline constexpr PcKey kUp = Extended(pc_key::kUp);
inline constexpr PcKey kF1 = Extended(pc_key::kF1);
}  // namespace keys
