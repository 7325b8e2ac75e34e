// Keys as terminals send them: the application keypad, modified function and
// cursor keys, sequences nobody knows, Ctrl+S and Ctrl+Q, a signal inside a
// sequence. Each run is a row: keys in; screen, cursor, bells, file and
// status out.
#include <ostream>
#include <thread>

#include "tests/e2e/end_to_end.h"
#include "tests/support/form_expectations.h"

namespace {
struct TerminalType {
  const char* term;
  bool keypad_in_terminfo;
};

void PrintTo(const TerminalType& type, std::ostream* out) {
  *out << type.term;
}

std::string TypeName(const testing::TestParamInfo<TerminalType>& info) {
  return TestNameFrom(info.param.term);
}

// What the keypad sends in application mode (smkx), whether or not the
// entry names the keys.
const std::string kKeypadEnter = "\x1bOM";

FormRun KeypadEnterInEveryField(const std::string& term) {
  return {.name = term + ": the keypad's Enter in every field",
          .steps = {TheFormIsUp(),
                    {.keys = kKeypadEnter, .shows = {{14, 22, "A:\\ "}}, .cursor = At{16, 54}},
                    {.keys = " " + kKeypadEnter, .cursor = At{18, 48}},
                    {.keys = kKeypadEnter, .shows = {{20, 10, kConfirmation}}},
                    {.keys = kKeypadEnter}},
          .status = 0,
          .file = RecordBytes("A:\\", "640x350", "EPSON"),
          .bells = 0,
          .term = term};
}

// 0, 5, 9, the full stop, plus, minus, times, divide: the directory field
// takes none of them.
FormRun KeypadDigitsAndSigns(const std::string& term) {
  FormRun run{
      .name = term + ": the keypad's digits and signs", .steps = {TheFormIsUp()}, .term = term};
  for (Step& step : EachRefusedWithOneBell(
           {"\x1bOp", "\x1bOu", "\x1bOy", "\x1bOn", "\x1bOk", "\x1bOm", "\x1bOj", "\x1bOo"})) {
    run.steps.push_back(step);
  }
  run.steps.back().shows = {{14, 22, "A:\\   "}};
  run.steps.back().cursor = At{14, 22};
  return run;
}

FormRun ModifiedAndUnknownKeys(const std::string& term) {
  std::vector<std::string> keys = {
      "\x1b[1;2P",   // Shift+F1
      "\x1b[1;5P",   // Ctrl+F1
      "\x1b[1;3P",   // Alt+F1
      "\x1b[15;2~",  // Shift+F5
      "\x1b[1;2A",   // Shift+Up, which the PC reports as Up
      "\x1b[1;2B",   // Shift+Down
      "\x1b[5;7z",   // nobody's key
  };
  // The terminal's own strings for them, where its entry has them.
  for (const char* capability : {"kf13", "kf25", "kf49", "kri", "kind", "kUP"}) {
    if (std::string bytes = TerminfoKey(term, capability); !bytes.empty()) keys.push_back(bytes);
  }
  FormRun run{.name = term + ": modified keys and unknown sequences",
              .steps = {TheFormIsUp()},
              .term = term};
  for (Step& step : EachRefusedWithOneBell(keys)) run.steps.push_back(step);
  // Nothing of a sequence is typed.
  run.steps.back().shows = {{14, 22, "A:\\       "}};
  run.steps.back().cursor = At{14, 22};
  return run;
}

class Keys : public EndToEnd, public testing::WithParamInterface<TerminalType> {
 protected:
  const std::string term = GetParam().term;
};

TEST_P(Keys, TheKeypadsEnterActsAsEnterInEveryField) {
  EXPECT_EQ(!TerminfoKey(term, "kent").empty(), GetParam().keypad_in_terminfo);
  Play(KeypadEnterInEveryField(term));
}

TEST_P(Keys, TheKeypadsDigitsAndSignsAreTheCharactersTheyShow) {
  Play(KeypadDigitsAndSigns(term));
}

TEST_P(Keys, ModifiedKeysAndUnknownSequencesAreRefusedWithOneBellEach) {
  Play(ModifiedAndUnknownKeys(term));
}

const TerminalType kTypes[] = {
    {"xterm-256color", true}, {"tmux-256color", false},        {"screen-256color", false},
    {"vt100", true},          {"rxvt-unicode-256color", true},
};
INSTANTIATE_TEST_SUITE_P(Terminals, Keys, testing::ValuesIn(kTypes), TypeName);

const std::string kStoredKes = RecordBytes("C:\\KES\\", "640x200", "EPSON");

// Five signals between the bytes of Delete, 10 ms apart.
void SignalsInsideTheSequence(PtySession& s) {
  for (int i = 0; i < 5; ++i) {
    kill(s.pid(), i % 2 == 0 ? SIGWINCH : SIGCONT);
    std::this_thread::sleep_for(10ms);
  }
}

const FormRun kKeyRuns[] = {
    {.name = "focus and mouse reports are dropped silently",
     .steps = {TheFormIsUp(),
               {.keys = "\x1b[I\x1b[O\x1b[<0;12;5M\x1b[<0;12;5m\x1b[M !!q",
                .shows = {{14, 22, "Q:\\"}},  // the key after them
                .bells = 0,
                .quiet = true}}},
    {.name = "Ctrl+S and Ctrl+Q are refused and the display goes on",
     .steps = {TheFormIsUp(),
               {.keys = "\x13", .bells = 1},
               {.keys = "\x11", .bells = 2, .quiet = true},
               // Ctrl+S did not stop the output.
               {.keys = "\x13"
                        "b",
                .shows = {{14, 22, "B:\\"}},
                .bells = 3}}},
    // A signal between the bytes of Delete must not make its Esc a key of its own.
    {.name = "a signal inside a key sequence does not split it",
     .record = kStoredKes,
     .steps = {{.shows = {{14, 22, "C:\\KES\\"}}},
               {.keys = "\x1b[3", .action = SignalsInsideTheSequence},
               // Delete empties the field.
               {.keys = "~", .shows = {{14, 22, std::string(30, ' ')}}, .bells = 0, .quiet = true}},
     .environment = {{"ESCDELAY", "400"}}},  // room for the signals, on a busy machine too
    // What a terminal answers when asked is no typing and no bell; the text
    // of a bracketed paste is.
    {.name = "replies and paste marks are dropped silently",
     .steps = {TheFormIsUp(),
               {.keys = "\x1b[4;1$y\x1b[?2004;2$y\x1b[?64;1;2c\x1b[>41;380;0c\x1b[?1u"
                        "\x1b[200~ab\x1b[201~",
                .shows = {{14, 22, "AB\\"}},
                .cursor = At{14, 24},
                .bells = 0,
                .quiet = true}}},
    {.name = "a tmux passthrough leaves the field as it is",
     .record = kStoredKes,
     .steps = {{.shows = {{14, 22, "C:\\KES\\"}}},
               {.keys = "\x1bPtmux;\x1b\x1b]52;c;aGk=\x07\x1b\\"
                        "x",
                .shows = {{14, 22, "X:\\KES\\"}},
                .bells = 0,
                .quiet = true}}},
    // A lone Esc still acts once the delay has passed, signals or not.
    {.name = "a lone Esc acts after the delay through signals",
     .record = kStoredKes,
     .steps = {{.shows = {{14, 22, "C:\\KES\\"}}},
               {.keys = "\x1b",
                .shows = {{14, 22, std::string(30, ' ')}},
                .action = [](PtySession& s) { kill(s.pid(), SIGWINCH); }},
               {.keys = "x", .shows = {{14, 22, "X "}}}}},
};

class KeyRuns : public EndToEnd, public testing::WithParamInterface<FormRun> {};

TEST_P(KeyRuns, ScreenBellsAndRecordAreAsListed) {
  Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, KeyRuns, testing::ValuesIn(kKeyRuns), RunName);
}  // namespace
