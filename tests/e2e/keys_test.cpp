// Keys as terminals send them: the application keypad, modified function and
// cursor keys, sequences nobody knows, Ctrl+S and Ctrl+Q, a signal inside a
// sequence. Each run is a row: keys in; screen, cursor, bells, file and
// status out.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ostream>
#include <thread>

#include "platform/tone_queue.h"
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

// Esc, then a letter 100 ms later, while the window is resized again and
// again: the Esc was a key of its own long before the letter came.
void EscThenALetterThroughAResizeStorm(PtySession& s) {
  const auto start = std::chrono::steady_clock::now();
  bool sent = false;
  while (std::chrono::steady_clock::now() < start + 300ms) {
    if (!sent && std::chrono::steady_clock::now() >= start + 100ms) {
      s.Send("x");
      sent = true;
    }
    kill(s.pid(), SIGWINCH);
    s.Pump(0ms);
    std::this_thread::sleep_for(20us);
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
    // xterm sends Ctrl+Space as NUL, or encoded with modifyOtherKeys: one
    // key, one answer.
    {.name = "Ctrl+Space in either form is one refused key",
     .steps = {TheFormIsUp(),
               {.keys = std::string(1, '\0'), .bells = 1},
               {.keys = "\x1b[27;5;32~", .bells = 2},
               {.keys = "\x1b[32;5u",
                .shows = {{14, 22, "A:\\ "}},
                .cursor = At{14, 22},
                .bells = 3,
                .quiet = true}}},
    {.name = "a tmux passthrough leaves the field as it is",
     .record = kStoredKes,
     .steps = {{.shows = {{14, 22, "C:\\KES\\"}}},
               {.keys = "\x1bPtmux;\x1b\x1b]52;c;aGk=\x07\x1b\\"
                        "x",
                .shows = {{14, 22, "X:\\KES\\"}},
                .bells = 0,
                .quiet = true}}},
    {.name = "Esc and a letter 100 ms later through a storm of resizes",
     .record = kStoredKes,
     .steps = {{.shows = {{14, 22, "C:\\KES\\"}}},
               {.keys = "\x1b",
                .shows = {{14, 22, "X" + std::string(29, ' ')}},
                .cursor = At{14, 23},
                .bells = 0,
                .action = EscThenALetterThroughAResizeStorm}}},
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

namespace {
bool InResolutionField(const PtySession& s) {
  return s.CursorRow() == 16 && s.CursorColumn() == 54;
}

// A terminal string trickled a byte at a time, or written whole and long:
// none of it is typed, however slowly or however much of it comes.
TEST_F(EndToEnd, ATerminalStringTrickledSlowlyIsNoTyping) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  for (const char c : std::string("\x1b]0;TRICKLE\x07")) {
    s.Send(std::string(1, c));
    s.Pump(10ms);
  }
  s.Send("x");
  ASSERT_TRUE(s.WaitForText(14, 22, "X:\\ ")) << s.Row(14);
  ASSERT_TRUE(s.WaitForQuiet(kQuiet));
  EXPECT_EQ(s.Text(14, 22, 10), "X:\\       ");
  EXPECT_EQ(s.Bells(), 0);
}

TEST_F(EndToEnd, AMebibyteLongTerminalStringIsNoTyping) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\x1b]52;c;" + std::string(1 << 20, 'A') + "\x07x");
  ASSERT_TRUE(s.WaitForText(14, 22, "X:\\ ", 20s)) << s.Row(14);
  ASSERT_TRUE(s.WaitForQuiet(kQuiet));
  EXPECT_EQ(s.Text(14, 22, 10), "X:\\       ");
  EXPECT_EQ(s.Bells(), 0);
}

// A string that never ends is over once the keyboard has been silent a while.
TEST_F(EndToEnd, KeysAreTypedAgainAfterASilenceEndsAStringThatNeverEnded) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\x1b]0;no end");
  s.Pump(1500ms);
  s.Send("x");
  ASSERT_TRUE(s.WaitForText(14, 22, "X:\\ ")) << s.Row(14);
  EXPECT_EQ(s.Bells(), 0);
}

// Bytes typed and not yet read by the program, in the terminal's queue.
int UnreadInput(pid_t pid) {
  const int tty = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY);
  int waiting = -1;
  if (tty >= 0) {
    if (ioctl(tty, FIONREAD, &waiting) != 0) waiting = -1;
    close(tty);
  }
  return waiting;
}

// The program reads an Esc, then gets no time to act (busy: a storm of
// resizes, here a stop) until a letter has come long after the delay ran
// out: the Esc is a key of its own, and the letter is typed.
TEST_F(EndToEnd, AnEscCutOffByTheDelayIsDecidedBeforeTheLetterThatCameLater) {
  PtySession::Options options = Options();
  options.environment["ESCDELAY"] = "1000";
  WriteWholeFile(dir.File("CONFIG.KST"), RecordBytes("C:\\KES\\", "640x200", "EPSON"));
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\"));
  s.Send("\x1b");
  // The terminal hands the byte on a moment after it is written.
  s.Pump(100ms);
  ASSERT_TRUE(s.WaitFor([&] { return UnreadInput(s.pid()) == 0; })) << "the Esc is read";
  kill(s.pid(), SIGSTOP);
  std::this_thread::sleep_for(1200ms);
  s.Send("x");
  kill(s.pid(), SIGCONT);
  ASSERT_TRUE(s.WaitForText(14, 22, "X" + std::string(29, ' '))) << s.Row(14);
  EXPECT_EQ(s.Bells(), 0);
}

// The program is busy a tone's length after a queue's worth of refused
// keys (the next waits for room): an Esc read with them, and a letter typed
// 100 ms later meanwhile, are two keys, not Alt with the letter.
TEST_F(EndToEnd, AnEscReadBeforeABusyMomentIsNotJoinedToTheLetterTypedDuringIt) {
  Play({.name = "Esc, then a letter while a refused key waits for room",
        .record = RecordBytes("C:\\KES\\", "640x200", "EPSON"),
        .steps = {{.shows = {{14, 22, "C:\\KES\\"}}},
                  {.keys = std::string(ToneQueue::kCapacity + 1, '1') + "\x1b",
                   .shows = {{14, 22, "X" + std::string(29, ' ')}},
                   .cursor = At{14, 23},
                   .action =
                       [](PtySession& s) {
                         s.Pump(100ms);
                         s.Send("x");
                       }},
                  {.bells = static_cast<int>(ToneQueue::kCapacity) + 1, .quiet = true}}});
}

// Sends in small pieces, each taken before the next goes: false once the
// time is up, before all is sent.
bool SendWithin(PtySession& s, const std::string& bytes, std::chrono::seconds time) {
  const auto give_up = std::chrono::steady_clock::now() + time;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    s.Send(bytes.substr(at, 16));
  }
  return true;
}

// Ten thousand refused keys at once are refused at full speed, not at a
// tone's length each: Ctrl+C after them gets through.
TEST_F(EndToEnd, AFloodOfRefusedKeysIsTakenAtFullSpeedAndCtrlCGetsThrough) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  ASSERT_TRUE(SendWithin(s, std::string(10'000, '1'), 15s)) << "the flood is taken slowly";
  s.Send("\x03");
  ASSERT_TRUE(s.WaitForQuiet(50ms));
  s.Send("q");
  const auto status = s.WaitForExit(15s);
  ASSERT_TRUE(status) << "Ctrl+C did not get through";
  EXPECT_EQ(WEXITSTATUS(*status), 130);
  EXPECT_EQ(ConfigBytes(), "");
}

TEST_F(EndToEnd, EnterAfterAHundredRefusedKeysIsTakenAtOnce) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  s.Send(std::string(100, '1') + "\r");
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.WaitFor([&] { return InResolutionField(s); }, 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 4s) << "the Enter waited behind the tones";
  // A queue's worth of tones still rings, one after another.
  const int queued = static_cast<int>(ToneQueue::kCapacity);
  EXPECT_TRUE(s.WaitForBells(queued, 15s)) << s.Bells() << " bells";
  ASSERT_TRUE(s.WaitForQuiet(kQuiet));
  EXPECT_EQ(s.Bells(), queued);
}

// A paste is drawn once per piece the program reads, not once per key:
// the field fills, and the letters after it that replace its last cell do
// not each go out again. Its output stays well under a byte a pasted byte.
TEST_F(EndToEnd, APasteIsDrawnOncePerPieceRead) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  ASSERT_TRUE(s.WaitForQuiet(kQuiet));
  const std::size_t before = s.Output().size();
  std::string paste;
  while (paste.size() < 100'000) paste += "hello world ";
  s.Send(paste);
  ASSERT_TRUE(
      s.WaitFor([&] { return s.Row(14).find("HELLO WORLD HELLO") != std::string::npos; }, 15s));
  ASSERT_TRUE(s.WaitForQuiet(kQuiet));
  const std::size_t out = s.Output().size() - before;
  EXPECT_LT(out, paste.size() / 10) << out << " bytes out for a paste of " << paste.size();
}

// Refused keys typed ahead, but no more than the queue holds: each rings.
TEST_F(EndToEnd, ThirtyFourRefusedKeysAtOnceRingThirtyFourTimes) {
  Play({.name = "34 refused keys at once",
        .steps = {TheFormIsUp(),
                  {.keys = std::string(34, '1'), .bells = 34, .quiet = true},
                  {.keys = "\r", .cursor = At{16, 54}}},
        .deadline = 20s});
}

// The tones queued when the form ends play out one after another, each
// its length after the last, before the program ends.
TEST_F(EndToEnd, TheTonesQueuedAtTheEndRingOneAfterAnother) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  constexpr int kTones = 6;
  s.Send(std::string(kTones, '1') + "\r\r\r\r");
  const auto status = s.WaitForExit(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ASSERT_EQ(s.BellTimes().size(), static_cast<std::size_t>(kTones));
  // Read as they ring: a late read can bring two at once, never all, nor
  // the last few together after a wait as long as theirs.
  const auto span = s.BellTimes().back() - s.BellTimes().front();
  EXPECT_GE(span, (kTones - 2) * 247ms) << "the tones rang all at once";
  int spaced = 0;
  for (std::size_t i = 1; i < s.BellTimes().size(); ++i) {
    spaced += s.BellTimes()[i] - s.BellTimes()[i - 1] >= 120ms ? 1 : 0;
  }
  EXPECT_GE(spaced, kTones - 2) << "tones rang together";
}

// The terminal's own key strings from its terminfo entry: a vt52's Left
// is ESC D, which no syntax of today's terminals knows.
TEST_F(EndToEnd, AVt52sLeftMovesTheCursor) {
  PtySession s(Options("vt52"));
  ASSERT_TRUE(s.WaitForQuiet(300ms));
  s.Send(
      "AB\x1b"
      "DC\r\r\r\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ConfigBytes(), RecordBytes("AC\\", "640x200", "EPSON"));
  EXPECT_EQ(s.Bells(), 0);
}

// An hp2392's F6 is ESC u CR, and its Page Down ESC u: the longest key
// wins, so F6 is refused whole and its CR is no Enter.
TEST_F(EndToEnd, TheLongestOfTheTerminalsKeysWins) {
  PtySession s(Options("hp2392"));
  ASSERT_TRUE(s.WaitForQuiet(300ms));
  s.Send(TerminfoKey("hp2392", "kf6"));
  ASSERT_TRUE(s.WaitForBells(1));
  s.Send("x\r\r\r\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ConfigBytes(), RecordBytes("X:\\", "640x200", "EPSON"));
  EXPECT_EQ(s.Bells(), 1);
}
}  // namespace

namespace {
// xterm's modifyOtherKeys and its CSI u form send Ctrl+Z and Ctrl+\ as
// sequences, which the line discipline does not turn into signals: they
// are the terminal's suspend and quit characters all the same.
class EncodedSignalKeys : public EndToEnd, public testing::WithParamInterface<const char*> {};

bool ShowsAnywhere(const PtySession& s, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (s.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_P(EncodedSignalKeys, CtrlZSuspendsAndFgRedrawsTheForm) {
  const std::string ctrl_z = GetParam()[0] == 'm' ? "\x1b[27;5;122~" : "\x1b[122;5u";
  PtySession s(ShellOptions());
  ASSERT_TRUE(StartFromTheShell(s));
  ASSERT_TRUE(WaitForForm(s));
  s.Send("xy");
  ASSERT_TRUE(s.WaitForText(14, 22, "XY\\"));
  s.Send(ctrl_z);
  ASSERT_TRUE(s.WaitFor([&] { return ShowsAnywhere(s, "Stopped"); }))
      << "the shell reports the stopped job\n"
      << s.Screen();
  EXPECT_TRUE(s.CursorVisible());
  s.Send("fg\r");
  ASSERT_TRUE(s.WaitFor([&] {
    return s.Text(14, 22, 3) == "XY\\" && s.CursorRow() == 14 && s.CursorColumn() == 24;
  })) << s.Screen();
  EXPECT_EQ(s.Bells(), 0);
  FinishTheResumedFormFromTheShell(s);
}

TEST_P(EncodedSignalKeys, CtrlBackslashEndsTheRunAsSigquitDoes) {
  const std::string ctrl_backslash = GetParam()[0] == 'm' ? "\x1b[27;5;92~" : "\x1b[92;5u";
  PtySession::Options options = Options();
  options.shell_command = "trap : INT QUIT; stty -g > modes.before; sh -c 'exec " +
                          std::string(KESTROVA_BINARY) +
                          "'; echo $? > status; stty -g > modes.after";
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  s.Send("q");
  ASSERT_TRUE(s.WaitForText(14, 22, "Q:\\"));
  s.Send(ctrl_backslash);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(ReadWholeFile(dir.File("status")), "131\n");
  EXPECT_EQ(ReadWholeFile(dir.File("modes.after")), ReadWholeFile(dir.File("modes.before")));
  EXPECT_EQ(s.Bells(), 0);
  EXPECT_EQ(ConfigBytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Forms, EncodedSignalKeys, testing::Values("modifyOtherKeys", "CSI u"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return TestNameFrom(info.param);
                         });
}  // namespace
