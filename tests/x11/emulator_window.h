#pragma once

// One terminal emulator's window on a virtual X server, running the
// installer through the pty relay, and real key presses sent to it with
// xdotool (the XTEST extension: key events as a keyboard makes them, which
// the emulator turns into bytes itself).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/x11/background_process.h"
#include "tests/x11/relayed_screen.h"

// How to start one emulator the same way everywhere: no user resources, a
// fixed installed font, 80x25, and the TERM it sets itself.
struct Emulator {
  const char* name;
  std::vector<std::string> binaries;  // the names it is installed under
  const char* package;                // Debian's
  const char* name_option;            // the option that sets the instance name; empty: none
  std::vector<std::string> options;   // before -e
  const char* term;
  const char* execute_option = "-e";   // what runs the program, its arguments after it
  const char* window_class = nullptr;  // where there is no name option: the class to look for
};

// A screenshot of a window: width x height pixels, three bytes each.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  // The pixel's colour as 0xRRGGBB.
  unsigned At(int x, int y) const;
};

struct WindowPaths {
  std::string relay;     // the x11_pty_relay binary
  std::string program;   // the installer
  std::string work_dir;  // where CONFIG.KST is
  std::string log_dir;   // the relay's logs and the emulator's messages
  std::string home;      // an empty home: no resource or configuration files
  bool hold = false;     // the window stays open after the program's end
};

class EmulatorWindow {
 public:
  EmulatorWindow(const Emulator& emulator, const std::string& binary, const std::string& display,
                 const WindowPaths& paths);
  // Closes the window if it is still open, and waits until the program has
  // ended, so no run outlives its test.
  ~EmulatorWindow();
  EmulatorWindow(const EmulatorWindow&) = delete;
  EmulatorWindow& operator=(const EmulatorWindow&) = delete;

  // Waits until the program runs in the window, the window is mapped and has
  // the keyboard focus; false, with the reason, when that does not happen.
  bool WaitUntilReady(std::string* why);
  // Presses keys (xdotool key names, separated by spaces) one after another.
  bool Press(const std::string& keys, std::string* why);
  // The status line the relay wrote when the program ended ("exited 0").
  std::optional<std::string> WaitForStatus(std::chrono::milliseconds deadline);

  RelayedScreen& screen() { return screen_; }
  // The window as it shows now (ImageMagick's import); nothing when it
  // cannot be had, *why then says why.
  std::optional<Picture> Screenshot(std::string* why) const;
  // The bytes the emulator has sent the program so far.
  std::string Input() const;
  const std::string& size() const { return size_; }  // "80x25", as the program was given it
  const std::string& term() const { return term_; }  // TERM, as the emulator set it

 private:
  bool RunXdotool(const std::vector<std::string>& arguments, std::string* why);
  std::string LargestWindow(const std::string& ids) const;

  std::string display_;
  std::string log_dir_;
  std::string window_class_;
  std::string xdotool_;
  std::string window_;
  std::string size_;
  std::string term_;
  RelayedScreen screen_;
  std::unique_ptr<BackgroundProcess> process_;
};

// Bytes as C escapes, so a key's sequence can be read in a failure message.
std::string Escaped(const std::string& bytes);
