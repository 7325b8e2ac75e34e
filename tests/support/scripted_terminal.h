#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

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

// Keys in the PC form.
namespace keys {
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kBackspace = "\b";
inline const std::string kSpace = " ";
inline std::string Extended(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}
inline const std::string kRight = Extended(77);
inline const std::string kLeft = Extended(75);
inline const std::string kEnd = Extended(79);
inline const std::string kDelete = Extended(83);
inline const std::string kHome = Extended(71);
inline const std::string kUp = Extended(72);
inline const std::string kF1 = Extended(59);
}  // namespace keys
