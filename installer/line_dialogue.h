#pragma once

// The form's dialogue where no form can be drawn: the same form runs on a
// screen nobody sees, and each answer, once it is taken, is typed into the
// field as keys (Delete, the characters, Enter). So the filter, the folding,
// the normalisation, the toggle's steps, the yes/no answers and the commit
// are the form's own; this part only asks the questions and names the
// characters a field would refuse.
#include <deque>
#include <string>
#include <string_view>

#include "installer/config_record.h"
#include "platform/key_event.h"
#include "platform/line_console.h"
#include "platform/pc_keys.h"
#include "platform/program.h"
#include "platform/terminal.h"

class Interrupts;

class LineDialogue final : public Terminal {
 public:
  LineDialogue(LineConsole& lines, Interrupts& interrupts);

  // The form's screen, as it stands when a key is awaited.
  void Show(const Screen& screen) override { screen_ = &screen; }
  KeyEvent TakeKey() override;
  // Asks the question of the field the form waits in until an answer is
  // taken; ends the run at the end of input or on a signal.
  void WaitForInput(std::optional<std::chrono::milliseconds> timeout) override;
  void DiscardInput() override { keys_.clear(); }
  // The form rings only for a key its field refuses, and no such key is
  // typed; should one be, the listener hears it as the form's user would.
  void RingBell() override { lines_.RingBell(); }

  // The last words of a run that ended as `stop` says; the stop with the
  // line for standard error.
  ProgramStop Ended(ProgramStop stop, const std::string& shown_path);

  enum class Question { kNone, kDirectory, kDisplay, kPrinter, kConfirmation };

 private:
  Question AskedNow() const;
  void Introduce(Question question);
  void ShowValuesToStore();
  std::string Prompt(Question question) const;
  void Type(Question question, const std::string& answer);
  [[noreturn]] void EndWithoutAnswer();

  LineConsole& lines_;
  Interrupts& interrupts_;
  const Screen* screen_ = nullptr;
  std::deque<PcKey> keys_;
  Question last_asked_ = Question::kNone;
};

// The whole dialogue on these lines, to its end: how it ended, with the
// line for standard error where there is one.
ProgramStop RunLineDialogue(LineConsole& lines, const RecordServices& services,
                            const std::string& path);
