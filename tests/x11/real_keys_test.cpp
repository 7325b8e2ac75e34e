// Real keys pressed in real emulators: xterm, urxvt and st on a virtual X
// server, each at 80x25, the keys sent as X key events with xdotool, so each
// emulator turns them into the bytes it sends for them itself. Each row is a
// run of the installer: the keys, what the directory field shows after each
// group of them, and the record, exit status and bells at the end. Every row
// must come out the same in every emulator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/form_expectations.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/x11/emulator_window.h"
#include "tests/x11/virtual_display.h"

namespace {
using namespace std::chrono_literals;

// Fonts, geometry and TERM as options; resources only through -xrm, and an
// empty HOME on a server nobody loaded resources into, so nothing of the
// user's applies (st reads no resources). Bells are counted in the program's
// output, so the emulators' own bell settings do not matter.
const Emulator kEmulators[] = {
    {"xterm",
     {"xterm"},
     "xterm",
     "-name",
     {"-geometry", "80x25", "-fa", "DejaVu Sans Mono:pixelsize=13", "-tn", "xterm", "+sb",
      // xterm's own defaults for the keys, whatever a site's app-defaults
      // say; synthetic key events refused, so only XTEST's real ones count.
      "-xrm", "*allowSendEvents: false", "-xrm", "*modifyOtherKeys: 0", "-xrm",
      "*modifyFunctionKeys: 2", "-xrm", "*numLock: true"},
     "xterm"},
    {"urxvt",
     {"urxvt", "rxvt-unicode"},
     "rxvt-unicode",
     "-name",
     {"-geometry", "80x25", "-fn", "xft:DejaVu Sans Mono:pixelsize=13", "-tn",
      "rxvt-unicode-256color", "+sb",
      // No extensions and no ISO 14755 input mode between the keys and the
      // program; Alt as an Esc before the key, as urxvt sends it by default.
      "-xrm", "*perl-ext-common:", "-xrm", "*perl-ext:", "-xrm", "*iso14755: false", "-xrm",
      "*meta8: false"},
     "rxvt-unicode-256color"},
    {"st",
     {"st", "stterm"},
     "stterm",
     "-n",
     {"-g", "80x25", "-f", "DejaVu Sans Mono:pixelsize=13"},
     "st-256color"},
};

// Keys pressed together, and the directory field's text (without the spaces
// after it), the cursor's column and the bells so far once they have acted.
struct KeyStep {
  const char* keys;  // xdotool key names
  const char* field;
  int cursor_column;
  int bells;
};

struct KeyRow {
  const char* name;
  const char* stored;  // CONFIG.KST before the run; nullptr for a new installation
  std::vector<KeyStep> steps;
  const char* last_keys;  // the keys that end the program
  std::string record;
  int status;
  int bells;
};

const std::string kDefaults = RecordBytes("A:\\", "640x200", "EPSON");
const std::string kStored = RecordBytes("C:\\KES\\", "720x348", "IBM");
constexpr const char* kEnterInEveryField = "Return Return Return Return";

const KeyRow kRows[] = {
    {"Letters",
     nullptr,
     {{"c colon backslash shift+d a t a", "C:\\DATA", 29, 0}},
     kEnterInEveryField,
     RecordBytes("C:\\DATA\\", "640x200", "EPSON"),
     0,
     0},
    {"RefusedDigit",
     nullptr,
     {{"c 7", "C:\\", 23, 1}},
     kEnterInEveryField,
     RecordBytes("C:\\", "640x200", "EPSON"),
     0,
     1},
    {"Left",
     nullptr,
     {{"b Left c", "C:\\", 23, 0}},
     kEnterInEveryField,
     RecordBytes("C:\\", "640x200", "EPSON"),
     0,
     0},
    {"End",
     nullptr,
     {{"End x", "A:\\X", 26, 0}},
     kEnterInEveryField,
     RecordBytes("A:\\X\\", "640x200", "EPSON"),
     0,
     0},
    {"Delete",
     nullptr,
     {{"Delete", "", 22, 0}, {"d colon", "D:", 24, 0}},
     kEnterInEveryField,
     RecordBytes("D:\\", "640x200", "EPSON"),
     0,
     0},
    // The next key waits until the lone Esc has acted, or the two would be
    // one key with Alt.
    {"Esc",
     nullptr,
     {{"Escape", "", 22, 0}, {"e colon", "E:", 24, 0}},
     kEnterInEveryField,
     RecordBytes("E:\\", "640x200", "EPSON"),
     0,
     0},
    {"KeypadEnter",
     nullptr,
     {{"f", "F:\\", 23, 0}},
     "KP_Enter KP_Enter KP_Enter KP_Enter",
     RecordBytes("F:\\", "640x200", "EPSON"),
     0,
     0},
    // The server starts with NumLock off, so the keypad's 4 is Left.
    {"KeypadLeftNumLockOff",
     nullptr,
     {{"b KP_Left c", "C:\\", 23, 0}},
     kEnterInEveryField,
     RecordBytes("C:\\", "640x200", "EPSON"),
     0,
     0},
    {"AltF1", nullptr, {{"alt+F1", "A:\\", 22, 1}}, kEnterInEveryField, kDefaults, 0, 1},
    // Refused, not Left: the cursor stays after the text.
    {"AltLeft",
     nullptr,
     {{"End", "A:\\", 25, 0}, {"alt+Left", "A:\\", 25, 1}},
     kEnterInEveryField,
     kDefaults,
     0,
     1},
    {"ShiftF1", nullptr, {{"shift+F1", "A:\\", 22, 1}}, kEnterInEveryField, kDefaults, 0, 1},
    // Ctrl+C ends the form at the next key, which is lost; nothing is written.
    {"CtrlCThenAKey", kStored.c_str(), {{"ctrl+c", "C:\\KES\\", 22, 0}}, "a", kStored, 130, 0},
};

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

void PrintTo(const KeyRow& row, std::ostream* out) {
  *out << row.name;
}

using Cell = std::tuple<Emulator, KeyRow>;

std::string CellName(const testing::TestParamInfo<Cell>& info) {
  return TestNameFrom(std::string(std::get<0>(info.param).name) + "_" +
                      std::get<1>(info.param).name);
}

// One X server for all the rows this process runs.
class RealKeys : public testing::TestWithParam<Cell> {
 protected:
  static void SetUpTestSuite() {
    server_dir_ = new TempDir;
    display_ = VirtualDisplay::Start(server_dir_->File("xvfb.err"), &no_display_).release();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
    delete server_dir_;
    server_dir_ = nullptr;
  }

  void SetUp() override {
    if (display_ == nullptr) GTEST_SKIP() << no_display_;
    if (FindProgram("xdotool").empty())
      GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    const Emulator& emulator = std::get<0>(GetParam());
    for (const std::string& name : emulator.binaries) {
      if (binary_.empty()) binary_ = FindProgram(name);
    }
    if (binary_.empty()) {
      GTEST_SKIP() << emulator.name << " is not installed (Debian package " << emulator.package
                   << ")";
    }
    for (const char* sub : {"/work", "/log", "/home"}) {
      ASSERT_EQ(mkdir((dir_.path() + sub).c_str(), 0755), 0) << sub;
    }
  }

  WindowPaths Paths() const {
    return {KESTROVA_PTY_RELAY, KESTROVA_BINARY, dir_.path() + "/work", dir_.path() + "/log",
            dir_.path() + "/home"};
  }
  std::string Record() const { return ReadWholeFile(dir_.path() + "/work/CONFIG.KST"); }

  static inline TempDir* server_dir_ = nullptr;
  static inline VirtualDisplay* display_ = nullptr;
  static inline std::string no_display_;
  std::string binary_;
  TempDir dir_;
};

// What the screen and the emulator's bytes were, for a failure message.
std::string Seen(EmulatorWindow& window, std::size_t sent_before) {
  RelayedScreen& screen = window.screen();
  const std::string input = window.Input();
  std::string field = screen.Text(14, 22, 30);
  field.erase(field.find_last_not_of(' ') + 1);
  return "the emulator sent \"" + Escaped(input.substr(std::min(sent_before, input.size()))) +
         "\"; the field shows \"" + field + "\", the cursor is at row " +
         std::to_string(screen.CursorRow()) + ", column " + std::to_string(screen.CursorColumn()) +
         ", bells so far " + std::to_string(screen.Bells());
}

TEST_P(RealKeys, DoWhatTheyDoInEveryEmulator) {
  const auto& [emulator, row] = GetParam();
  if (row.stored != nullptr) WriteWholeFile(Paths().work_dir + "/CONFIG.KST", row.stored);
  EmulatorWindow window(emulator, binary_, display_->name(), Paths());
  std::string why;
  ASSERT_TRUE(window.WaitUntilReady(&why)) << why;
  EXPECT_EQ(window.size(), "80x25");
  EXPECT_EQ(window.term(), emulator.term);
  RelayedScreen& screen = window.screen();
  const bool form = WaitUntil(
      [&] {
        screen.Update();
        return screen.Text(18, 10, 38) == "Does your printer use EPSON commands? " &&
               screen.CursorRow() == 14 && screen.CursorColumn() == 22;
      },
      10s);
  ASSERT_TRUE(form) << "no form: " << screen.Text(18, 1, 80);

  for (const KeyStep& step : row.steps) {
    const std::size_t sent = window.Input().size();
    ASSERT_TRUE(window.Press(step.keys, &why)) << why;
    const std::string field = Padded(step.field, 30);
    const bool acted = WaitUntil(
        [&] {
          screen.Update();
          return window.Input().size() > sent && screen.Text(14, 22, 30) == field &&
                 screen.CursorRow() == 14 && screen.CursorColumn() == step.cursor_column &&
                 screen.Bells() == step.bells;
        },
        3s);
    ASSERT_TRUE(acted) << "after " << step.keys << ": " << Seen(window, sent) << "; expected \""
                       << step.field << "\", column " << step.cursor_column << ", bells "
                       << step.bells;
  }
  const std::size_t sent = window.Input().size();
  ASSERT_TRUE(window.Press(row.last_keys, &why)) << why;
  const auto status = window.WaitForStatus(5s);
  ASSERT_TRUE(status) << "the program did not end after " << row.last_keys << ": "
                      << Seen(window, sent);
  // What the emulator made of the keys, in the XML report (--gtest_output=xml).
  RecordProperty("sent", Escaped(window.Input()));
  EXPECT_EQ(*status, "exited " + std::to_string(row.status));
  EXPECT_EQ(Record(), row.record);
  EXPECT_EQ(screen.Bells(), row.bells);
}

INSTANTIATE_TEST_SUITE_P(X11, RealKeys,
                         testing::Combine(testing::ValuesIn(kEmulators), testing::ValuesIn(kRows)),
                         CellName);
}  // namespace

void PrintTo(const Emulator& emulator, std::ostream* out) {
  *out << emulator.name;
}
