#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/screen.h"
#include "platform/terminal.h"

// Thrown when the program waits for a key the script does not have.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted()
      : std::runtime_error("the program waited for a key past the end of the script") {}
};

// A terminal that plays back keys in the PC form. An action in the script
// runs when the program reaches it, just before the key after it is taken.
class ScriptedTerminal final : public Terminal {
 public:
  using Action = std::function<void()>;
  using Step = std::variant<std::string, Action>;

  void Type(const std::string& text);  // one key per character
  void Press(const std::string& key) { script_.push_back(key); }
  void Then(Action action) { script_.push_back(std::move(action)); }

  void Show(const Screen& screen) override;
  std::string TakeKey() override;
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

// Keys in the PC form, as a script presses them.
namespace keys {
using pc_key::Extended;
inline const std::string kEnter = pc_key::Character(pc_key::kEnter);
inline const std::string kEsc = pc_key::Character(pc_key::kEsc);
inline const std::string kBackspace = pc_key::Character(pc_key::kBackspace);
inline const std::string kSpace = pc_key::Character(pc_key::kSpace);
inline const std::string kRight = Extended(pc_key::kRight);
inline const std::string kLeft = Extended(pc_key::kLeft);
inline const std::string kEnd = Extended(pc_key::kEnd);
inline const std::string kDelete = Extended(pc_key::kDelete);
inline const std::string kHome = Extended(pc_key::kHome);
inline const std::string kUp = Extended(pc_key::kUp);
inline const std::string kF1 = Extended(pc_key::kF1);
}  // namespace keys
