// Real keys pressed in real emulators: xterm, urxvt and st on a virtual X
// server, each at 80x25, the keys sent as X key events with xdotool, so each
// emulator turns them into the bytes it sends for them itself. Each row is a
// run of the installer: the keys, what the directory field shows after each
// group of them, and the record, exit status and bells at the end. Every row
// must come out the same in every emulator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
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
class OnVirtualDisplay : public testing::Test {
 protected:
  virtual const Emulator& TheEmulator() const = 0;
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
    const Emulator& emulator = TheEmulator();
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
    return {KESTROVA_PTY_RELAY,   KESTROVA_BINARY,       dir_.path() + "/work",
            dir_.path() + "/log", dir_.path() + "/home", hold_};
  }
  bool hold_ = false;
  std::string Record() const { return ReadWholeFile(dir_.path() + "/work/CONFIG.KST"); }

  static inline TempDir* server_dir_ = nullptr;
  static inline VirtualDisplay* display_ = nullptr;
  static inline std::string no_display_;
  std::string binary_;
  TempDir dir_;
};

class RealKeys : public OnVirtualDisplay, public testing::WithParamInterface<Cell> {
 protected:
  const Emulator& TheEmulator() const override { return std::get<0>(GetParam()); }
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

// The cells of the form on a screenshot, found from the form itself: the
// row of '=' gives the columns, the three instruction rows the row height.
struct CellGrid {
  int left = 0;  // where column 1 starts
  int width = 0;
  int row_10_top = 0;  // the top of row 10's letters
  int height = 0;
  // Every pixel of the cell's box, for comparing cells with each other.
  std::vector<unsigned> Cell(const Picture& picture, int row, int column) const {
    std::vector<unsigned> pixels;
    const int top = row_10_top - 2 + (row - 10) * height;
    for (int y = std::max(top, 0); y < std::min(top + height, picture.height); ++y) {
      for (int x = std::max(left + (column - 1) * width, 0);
           x < std::min(left + column * width, picture.width); ++x) {
        pixels.push_back(picture.At(x, y));
      }
    }
    return pixels;
  }
};

// The first and last pixel rows (or columns) in a band that show anything
// but the background.
std::optional<CellGrid> FindCells(const Picture& picture, unsigned background) {
  // The form's part of the window: an emulator's border keeps its own
  // background.
  int first_x = picture.width;
  int last_x = -1;
  int first_y = picture.height;
  int last_y = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.At(x, y) != background) continue;
      first_x = std::min(first_x, x);
      last_x = std::max(last_x, x);
      first_y = std::min(first_y, y);
      last_y = std::max(last_y, y);
    }
  }
  std::vector<int> marked_rows;
  for (int y = 0; y < picture.height; ++y) {
    int marked = 0;
    for (int x = first_x; x <= last_x && y >= first_y && y <= last_y; ++x) {
      marked += picture.At(x, y) != background;
    }
    marked_rows.push_back(marked);
  }
  // Bands of rows with something on them: the title, the '=', the three
  // instruction rows, ...
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < picture.height; ++y) {
    if (marked_rows[static_cast<std::size_t>(y)] == 0) continue;
    if (!bands.empty() && bands.back().second == y - 1) {
      bands.back().second = y;
    } else {
      bands.emplace_back(y, y);
    }
  }
  // The row of '=' is the widest band; rows 10 and 11 are the two bands
  // after it.
  const auto extent = [&](std::pair<int, int> band) {
    std::pair<int, int> found{picture.width, -1};
    for (int y = band.first; y <= band.second; ++y) {
      for (int x = first_x; x <= last_x; ++x) {
        if (picture.At(x, y) == background) continue;
        found = {std::min(found.first, x), std::max(found.second, x)};
      }
    }
    return found;
  };
  std::size_t rule = 0;
  std::pair<int, int> widest{0, -1};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const auto found = extent(bands[i]);
    if (found.second - found.first > widest.second - widest.first) {
      widest = found;
      rule = i;
    }
  }
  // A '=' may be drawn as two lines with a gap between them: two bands.
  while (rule + 1 < bands.size() && extent(bands[rule + 1]) == widest) ++rule;
  if (rule + 2 >= bands.size()) return std::nullopt;
  const auto [left, right] = widest;
  CellGrid grid;
  grid.width = (right - left + 2 + 40) / 80;
  grid.left = left - (grid.width * 80 - (right - left + 1)) / 2;
  grid.row_10_top = bands[rule + 1].first;
  grid.height = bands[rule + 2].first - bands[rule + 1].first;
  // A frame drawn in part gives no grid that fits the window.
  if (grid.width < 4 || grid.height < 8 || grid.height > grid.width * 4 ||
      grid.left + 79 * grid.width > picture.width ||
      grid.row_10_top + 14 * grid.height > picture.height) {
    return std::nullopt;
  }
  return grid;
}

// The colours of a cell, most pixels first, with their counts.
std::vector<std::pair<int, unsigned>> ColoursOf(const std::vector<unsigned>& pixels) {
  std::map<unsigned, int> counts;
  for (const unsigned pixel : pixels) ++counts[pixel];
  std::vector<std::pair<int, unsigned>> colours;
  colours.reserve(counts.size());
  for (const auto& [colour, count] : counts) colours.emplace_back(count, colour);
  std::ranges::sort(colours, std::greater<>());
  return colours;
}

// A block cursor seen: most of the cell is not the background, the cell is
// not the letter without the cursor, and a fair part of it (the letter)
// stands well apart from the block's colour.
std::string CursorMisses(const std::vector<unsigned>& cursor_cell,
                         const std::vector<unsigned>& same_letter, unsigned background) {
  const auto colours = ColoursOf(cursor_cell);
  if (colours.empty()) return "no cell";
  if (colours[0].second == background) return "the cursor cell is mostly the background";
  if (cursor_cell == same_letter) return "the cursor cell looks like the letter without it";
  // The letter's pixels stand well apart from the block's colour.
  const auto channel = [](unsigned colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xff);
  };
  const unsigned block = colours[0].second;
  const auto letter = std::ranges::count_if(cursor_cell, [&](unsigned pixel) {
    int distance = 0;
    for (const int shift : {0, 8, 16})
      distance += std::abs(channel(pixel, shift) - channel(block, shift));
    return distance > 3 * 64;
  });
  if (letter * 20 < static_cast<long>(cursor_cell.size()))
    return "the letter under the cursor is gone";
  return "";
}

// The cursor as the user sees it, from a screenshot of each emulator: the
// block over the A of "A:\" differs from the same A without it (row 10's),
// and the letter stays readable on it (the cell is not one colour).
class Screenshots : public OnVirtualDisplay, public testing::WithParamInterface<Emulator> {
 protected:
  void SetUp() override {
    if (FindProgram("import").empty()) {
      GTEST_SKIP() << "ImageMagick's import is not installed (Debian package imagemagick)";
    }
    OnVirtualDisplay::SetUp();
  }
  const Emulator& TheEmulator() const override { return GetParam(); }
};

TEST_P(Screenshots, TheCursorShowsAndSoDoesTheLetterUnderIt) {
  EmulatorWindow window(GetParam(), binary_, display_->name(), Paths());
  std::string why;
  ASSERT_TRUE(window.WaitUntilReady(&why)) << why;
  RelayedScreen& screen = window.screen();
  ASSERT_TRUE(WaitUntil(
      [&] {
        screen.Update();
        return screen.Text(18, 10, 9) == "Does your" && screen.CursorRow() == 14 &&
               screen.CursorColumn() == 22;
      },
      10s));
  std::optional<Picture> picture;
  std::optional<CellGrid> grid;
  std::string misses = "no screenshot";
  // The emulator draws a moment after the bytes came.
  WaitUntil(
      [&] {
        picture = window.Screenshot(&why);
        if (!picture) return false;
        const unsigned background = picture->At(picture->width / 2, picture->height * 9 / 10);
        grid = FindCells(*picture, background);
        if (!grid) {
          misses = "no cells found";
          return false;
        }
        misses =
            CursorMisses(grid->Cell(*picture, 14, 22), grid->Cell(*picture, 10, 10), background);
        return misses.empty();
      },
      3s);
  EXPECT_EQ(misses, "") << why;
  ASSERT_TRUE(window.Press("ctrl+c a", &why)) << why;
  EXPECT_TRUE(window.WaitForStatus(5s));
}

const Emulator kVteTerminal = {"sakura",
                               {"sakura"},
                               "sakura",
                               "--name",
                               {"-c", "80", "-r", "25", "-f", "DejaVu Sans Mono 10"},
                               "xterm-256color"};

// xfce4-terminal keeps the cell's own colour for the letter under its block
// cursor: the cursor's colour must differ from the form's grey as well.
const Emulator kXfceTerminal = {
    "xfce4-terminal",
    {"xfce4-terminal"},
    "xfce4-terminal",
    "",
    {"--disable-server", "--geometry", "80x25", "--font", "DejaVu Sans Mono 10"},
    "xterm-256color",
    "-x",
    "xfce4-terminal"};

// urxvt is left out: its entry cannot set the cursor's colour, and its
// cursor, in its foreground colour, is black on the form's black there
// (this test shows it: the cursor cell is mostly the background).
INSTANTIATE_TEST_SUITE_P(X11, Screenshots,
                         testing::Values(kEmulators[0], kEmulators[2], kVteTerminal, kXfceTerminal),
                         [](const testing::TestParamInfo<Emulator>& info) {
                           return TestNameFrom(info.param.name);
                         });

// On a light xterm (black on white), no pixel of the form's black is left
// once the program has ended, but the cursor's own cell.
class LightXterm : public OnVirtualDisplay {
 protected:
  void SetUp() override {
    if (FindProgram("import").empty()) {
      GTEST_SKIP() << "ImageMagick's import is not installed (Debian package imagemagick)";
    }
    OnVirtualDisplay::SetUp();
  }
  const Emulator& TheEmulator() const override { return light_; }
  Emulator light_ = [] {
    Emulator light = kEmulators[0];
    light.options.insert(light.options.end(), {"-bg", "white", "-fg", "black"});
    return light;
  }();
};

TEST_F(LightXterm, NoPixelOfTheFormsBackgroundIsLeftAfterTheEnd) {
  hold_ = true;
  EmulatorWindow window(light_, binary_, display_->name(), Paths());
  std::string why;
  ASSERT_TRUE(window.WaitUntilReady(&why)) << why;
  RelayedScreen& screen = window.screen();
  ASSERT_TRUE(WaitUntil(
      [&] {
        screen.Update();
        return screen.Text(18, 10, 9) == "Does your";
      },
      10s));
  ASSERT_TRUE(window.Press(kEnterInEveryField, &why)) << why;
  ASSERT_EQ(window.WaitForStatus(5s), "exited 0");
  std::optional<Picture> picture;
  int black = -1;
  const bool blank = WaitUntil(
      [&] {
        picture = window.Screenshot(&why);
        if (!picture) return false;
        // The cursor stands in row 1, column 1: its cell is left out.
        black = 0;
        for (int y = 0; y < picture->height; ++y) {
          for (int x = 0; x < picture->width; ++x) {
            const bool cursor_cell = x < 12 && y < 20;
            black += !cursor_cell && picture->At(x, y) == 0x000000;
          }
        }
        return black == 0;
      },
      3s);
  EXPECT_TRUE(blank) << (picture ? std::to_string(black) + " black pixels left" : why);
}

// xterm answers the form's question for its cursor's colour: the form's
// grey is set, and the colour xterm named is what it gets back at the end,
// its own colour set by -cr, not a reset it may not know.
class CursorColouredXterm : public OnVirtualDisplay {
 protected:
  const Emulator& TheEmulator() const override { return coloured_; }
  Emulator coloured_ = [] {
    Emulator coloured = kEmulators[0];
    coloured.options.insert(coloured.options.end(), {"-cr", "#123456"});
    return coloured;
  }();
};

TEST_F(CursorColouredXterm, GetsBackTheColourItNamed) {
  EmulatorWindow window(coloured_, binary_, display_->name(), Paths());
  std::string why;
  ASSERT_TRUE(window.WaitUntilReady(&why)) << why;
  const std::string named = "\x1b]12;rgb:1212/3434/5656";
  ASSERT_TRUE(WaitUntil([&] { return window.Input().find(named) != std::string::npos; }, 10s))
      << "xterm did not answer: " << Escaped(window.Input());
  const std::string output = dir_.path() + "/log/output";
  const std::string grey = "\x1b]12;rgb:5f/5f/5f\a";
  ASSERT_TRUE(
      WaitUntil([&] { return ReadWholeFile(output).find(grey) != std::string::npos; }, 10s));
  ASSERT_TRUE(window.Press(kEnterInEveryField, &why)) << why;
  ASSERT_EQ(window.WaitForStatus(5s), "exited 0");
  const std::string written = ReadWholeFile(output);
  const std::size_t given_back = written.rfind("\x1b]12;");
  ASSERT_NE(given_back, std::string::npos);
  EXPECT_EQ(written.substr(given_back, named.size() + 1), named + "\a")
      << "the last colour set is the one xterm named";
  EXPECT_GT(given_back, written.rfind(grey));
  EXPECT_EQ(written.find("\x1b]112"), std::string::npos);
}
}  // namespace

void PrintTo(const Emulator& emulator, std::ostream* out) {
  *out << emulator.name;
}
