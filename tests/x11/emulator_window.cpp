/*
 * Starts a terminal emulator on a given X display with the pty relay inside it, sends it key
 * presses through xdotool and reads back what the relay left in the log directory. The files there
 * are the only channel from the relay: "started" opens the session, "output" feeds the screen,
 * "input" holds the key bytes and "status" closes it. WaitUntilReady has to succeed before Press
 * or Screenshot, because it finds the window and gives it the focus.
 */
#include "tests/x11/emulator_window.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
// The same instance name for every emulator, so no resource written for the
// emulator's usual name applies, and the test can find its window.
constexpr const char* kInstanceName = "kestrova-x11";

std::vector<std::string> Environment(const std::string& display, const WindowPaths& paths) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + paths.home,
                                          "DISPLAY=" + display, "LC_ALL=C.UTF-8"};
  // The relay tests only whether this variable exists, so it is left out altogether when the
  // window need not stay open.
  if (paths.hold) environment.emplace_back("KESTROVA_RELAY_HOLD=1");
  // The child gets this environment and nothing else, so sanitizer settings of the test run have
  // to be copied over by hand.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

// The execute option comes last because what follows it is the relay's own command line: log
// directory, work directory, program.
std::vector<std::string> CommandLine(const Emulator& emulator, const std::string& binary,
                                     const WindowPaths& paths) {
  std::vector<std::string> argv = {binary};
  if (*emulator.name_option != '\0') argv.insert(argv.end(), {emulator.name_option, kInstanceName});
  argv.insert(argv.end(), emulator.options.begin(), emulator.options.end());
  argv.insert(argv.end(),
              {emulator.execute_option, paths.relay, paths.log_dir, paths.work_dir, paths.program});
  return argv;
}

}  // namespace

// The process is the last member to be initialised, so the screen and the paths are in place
// before the emulator runs.
EmulatorWindow::EmulatorWindow(const Emulator& emulator, const std::string& binary,
                               const std::string& display, const WindowPaths& paths)
    : display_(display),
      log_dir_(paths.log_dir),
      window_class_(emulator.window_class != nullptr ? emulator.window_class : kInstanceName),
      xdotool_(FindProgram("xdotool")),
      screen_(paths.log_dir + "/output", 25, 80),
      process_(std::make_unique<BackgroundProcess>(CommandLine(emulator, binary, paths),
                                                   Environment(display, paths),
                                                   paths.log_dir + "/emulator.err")) {}

// Stopping the emulator hangs up its terminal; the relay ignores that signal, closes the program's
// terminal and then writes "status". Without "started" there may be no relay to write it, so the
// wait is skipped.
EmulatorWindow::~EmulatorWindow() {
  process_->Stop();
  if (FileExists(log_dir_ + "/started")) WaitForStatus(std::chrono::seconds(5));
}

// Fills *why only on failure, with the whole command and what xdotool wrote to standard error.
bool EmulatorWindow::RunXdotool(const std::vector<std::string>& arguments, std::string* why) {
  ChildOptions options;
  options.arguments = arguments;
  options.environment = {"PATH=/usr/bin:/bin", "DISPLAY=" + display_};
  options.deadline = std::chrono::seconds(10);
  const ChildResult result = RunChild(xdotool_, options);
  if (result.exit_status == 0) return true;
  std::string command = "xdotool";
  for (const std::string& argument : arguments) command += " " + argument;
  *why = command + (result.timed_out ? " did not finish" : " failed") + ": " + result.err;
  return false;
}

bool EmulatorWindow::WaitUntilReady(std::string* why) {
  const std::string started = log_dir_ + "/started";
  // An emulator that exits early ends the wait too, so a bad option fails at once instead of after
  // 15 seconds; the check below tells the two outcomes apart.
  const bool running = WaitUntil(
      [&] { return FileExists(started) || process_->WaitForExit(std::chrono::milliseconds(0)); },
      std::chrono::seconds(15));
  if (!running || !FileExists(started)) {
    *why =
        "the program did not start in the emulator: " + ReadWholeFile(log_dir_ + "/emulator.err");
    return false;
  }
  // The relay writes one line such as "- 80x25 xterm-256color", with "-" for a missing WINDOWID.
  // It renames the file into place, so the line is complete once the file exists.
  std::istringstream(ReadWholeFile(started)) >> window_ >> size_ >> term_;
  // Keys go to the window with the focus, which only a mapped window can take.
  ChildOptions search;
  search.arguments = {"search", "--onlyvisible", "--classname", window_class_};
  search.environment = {"PATH=/usr/bin:/bin", "DISPLAY=" + display_};
  std::string found;
  if (!WaitUntil(
          [&] {
            found = RunChild(xdotool_, search).out;
            return !found.empty();
          },
          std::chrono::seconds(10))) {
    *why = "the emulator's window was never mapped";
    return false;
  }
  // VTE's terminals give no WINDOWID: their window is the largest found
  // (GTK maps a small one of its own beside it).
  if (window_.empty() || window_ == "-") window_ = LargestWindow(found);
  return RunXdotool({"windowfocus", "--sync", window_}, why);
}

std::string EmulatorWindow::LargestWindow(const std::string& ids) const {
  std::istringstream listed(ids);
  std::string largest;
  // Starting below zero lets even a window of area 0 be chosen; among equal areas the first listed
  // wins.
  long largest_area = -1;
  for (std::string id; listed >> id;) {
    ChildOptions geometry;
    geometry.arguments = {"getwindowgeometry", "--shell", id};
    geometry.environment = {"PATH=/usr/bin:/bin", "DISPLAY=" + display_};
    std::istringstream lines(RunChild(xdotool_, geometry).out);
    long width = 0;
    long height = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("WIDTH=", 0) == 0) width = std::atol(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) height = std::atol(line.c_str() + 7);
    }
    if (width * height > largest_area) {
      largest_area = width * height;
      largest = id;
    }
  }
  return largest;
}

bool EmulatorWindow::Press(const std::string& keys, std::string* why) {
  std::vector<std::string> arguments = {"key", "--delay", "30"};
  // "ctrl+c a" becomes two arguments, pressed in that order by one xdotool call.
  std::istringstream names(keys);
  for (std::string name; names >> name;) arguments.push_back(name);
  return RunXdotool(arguments, why);
}

std::optional<std::string> EmulatorWindow::WaitForStatus(std::chrono::milliseconds deadline) {
  const std::string status = log_dir_ + "/status";
  if (!WaitUntil([&] { return FileExists(status); }, deadline)) return std::nullopt;
  // The relay logs all output before it writes "status", so this update brings the screen to its
  // final state.
  screen_.Update();
  std::string line = ReadWholeFile(status);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

unsigned Picture::At(int x, int y) const {
  // In a picture 10 pixels wide, x 2 and y 1 give (1 * 10 + 2) * 3 = 36. The caller keeps x and y
  // inside the picture.
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                         3;
  // Through unsigned char, a byte such as 0xff stays 255 instead of turning negative and spoiling
  // the other channels.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rgb[at + i]); };
  return (unsigned{byte(0)} << 16) | (unsigned{byte(1)} << 8) | byte(2);
}

std::optional<Picture> EmulatorWindow::Screenshot(std::string* why) const {
  const std::string import = FindProgram("import");
  if (import.empty()) {
    *why = "ImageMagick's import is not installed (Debian package imagemagick)";
    return std::nullopt;
  }
  const std::string file = log_dir_ + "/screenshot.ppm";
  ChildOptions options;
  options.arguments = {"-window", window_, "-depth", "8", "ppm:" + file};
  options.environment = {"PATH=/usr/bin:/bin", "DISPLAY=" + display_};
  options.deadline = std::chrono::seconds(10);
  const ChildResult result = RunChild(import, options);
  if (result.exit_status != 0) {
    *why = "import failed: " + result.err;
    return std::nullopt;
  }
  // Binary PPM: "P6", width, height, the largest value, one blank, pixels.
  const std::string bytes = ReadWholeFile(file);
  std::istringstream header(bytes);
  std::string magic;
  Picture picture;
  int largest = 0;
  header >> magic >> picture.width >> picture.height >> largest;
  // After "P6\n640 400\n255\n" the stream stands at 14, on the last newline, and the pixels begin
  // at 15. A header that fails to parse leaves the largest value at something other than 255, so
  // it is refused below.
  const auto pixels = static_cast<std::size_t>(header.tellg()) + 1;
  const std::size_t size =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
  if (magic != "P6" || largest != 255 || bytes.size() < pixels + size) {
    *why = "import wrote no 8-bit PPM";
    return std::nullopt;
  }
  picture.rgb = bytes.substr(pixels, size);
  return picture;
}

std::string EmulatorWindow::Input() const {
  return ReadWholeFile(log_dir_ + "/input");
}

// Left arrow's bytes may read "\e[D" and Ctrl+C reads "\x03"; bytes from 0x7f up are written in
// hex one by one, so UTF-8 text is split too.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code == 0x1b) {
      out += "\\e";
    } else if (code < 0x20 || code >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", code);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}
