#pragma once

// The form's dialogue where no form can be drawn: the same form runs on a
// screen nobody sees, and each answer, once it is taken, is typed into the
// field as keys (Delete, the characters, Enter). So the filter, the folding,
// the normalisation, the toggle's steps, the yes/no answers and the commit
// are the form's own; this part only asks the questions and names the
// characters a field would refuse. The form tells it which field it edits.
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "installer/config_record.h"
#include "installer/field_watcher.h"
#include "installer/form_layout.h"
#include "platform/key_event.h"
#include "platform/line_console.h"
#include "platform/pc_keys.h"
#include "platform/program.h"
#include "platform/terminal.h"

class Interrupts;

class LineDialogue final : public Terminal, public FieldWatcher {
 public:
  // `shown_path`: the record's path as the last words name it. They are
  // made here, before any commit: once the record is written, running out
  // of memory can no longer turn the run into a failure.
  LineDialogue(LineConsole& lines, Interrupts& interrupts, std::string_view shown_path);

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

  void Editing(FormField field, const FieldRequest& request) override;

  // The last words of a run that ended as `stop` says; the stop with the
  // line for standard error.
  ProgramStop Ended(ProgramStop stop);

 private:
  using FieldPlace = form_layout::FieldPlace;

  void Introduce(FormField field);
  void ShowValuesToStore();
  std::string Prompt(FormField field) const;
  void ShowAnswer(const std::string& prompt, const AnswerLine& line);
  void Type(FormField field, const std::string& answer);
  bool StepTowardsDisplayAnswer();
  std::string Shown(FormField field) const;
  std::string Wrapped(std::string_view text) const;
  [[noreturn]] void EndWithoutAnswer();

  LineConsole& lines_;
  Interrupts& interrupts_;
  std::string written_words_;
  const Screen* screen_ = nullptr;
  std::deque<PcKey> keys_;
  std::optional<FormField> editing_;
  // Where each field stood when the form last edited it.
  std::array<std::optional<FieldPlace>, 4> places_{};
  std::optional<FormField> last_asked_;
  // A value of the resolution list answered: the field is stepped to it.
  std::optional<std::string_view> display_answer_;
  std::size_t display_steps_ = 0;
};

// The whole dialogue on these lines, to its end: how it ended, with the
// line for standard error where there is one.
ProgramStop RunLineDialogue(LineConsole& lines, const RecordServices& services,
                            const std::string& path);
