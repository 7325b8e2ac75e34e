#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
class SharedCopies;

// The real binary in a pseudo-terminal, its output read by libvterm: what a
// user of a real terminal would see.
class PtySession {
 public:
  struct Options {
    std::string binary;
    // When set, run through /bin/sh -c with this command line instead.
    std::string shell_command;
    std::string directory = ".";
    std::map<std::string, std::string> environment;  // added to or replacing the parent's
    long file_size_limit = -1;  // RLIMIT_FSIZE for the program, with SIGXFSZ ignored
    // When set, the program runs as this user, in its primary group and no
    // other. The binary, and a sanitizer's suppressions file, are first copied
    // where that user can reach them (the clone may sit in a home of mode
    // 0700), and the binary's path in shell_command is replaced by the copy's.
    int uid = -1;
    int rows = 25;
    int columns = 80;
  };
  using Clock = std::chrono::steady_clock;

  explicit PtySession(const Options& given);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void Send(std::string_view bytes);
  // Reads output until the screen satisfies the condition or the deadline passes.
  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool WaitForText(int row, int column, std::string_view text,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Conditions to wait for, each reading output until it holds or the
  // deadline passes: a negative check ("no bell", "nothing changed") is
  // only sound after one of them.
  // Nothing has arrived for `quiet`: the program has said all it had to.
  bool WaitForQuiet(std::chrono::milliseconds quiet,
                    std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool WaitForCursor(int row, int column,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Text anywhere on the screen.
  bool WaitForScreenText(std::string_view text,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // The bells rung since the start are `count`.
  bool WaitForBells(int count, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Reads whatever arrives within the time given.
  void Pump(std::chrono::milliseconds for_how_long);
  // The exit status as waitpid gives it, or nothing if the program did not end in time.
  std::optional<int> WaitForExit(std::chrono::milliseconds deadline = std::chrono::seconds(10));

  // Row text (1-based), as UTF-8, 80 cells wide.
  std::string Row(int row) const;
  std::string Text(int row, int column, int length) const;
  bool ScreenShows(std::string_view text) const;
  // Every row, one line each: what the screen shows, to compare whole.
  std::string Screen() const;
  int Rows() const { return rows_; }
  // The palette indices of a cell's foreground and background, -1 for the
  // terminal's default colour.
  std::pair<int, int> CellColours(int row, int column) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursor_visible_; }
  int Bells() const { return bells_; }
  // When each bell was read, in order.
  const std::vector<Clock::time_point>& BellTimes() const { return bell_times_; }
  const std::string& Output() const { return output_; }
  pid_t pid() const { return pid_; }
  void Resize(int rows, int columns);

 private:
  bool ReadOnce(int timeout_ms);
  Clock::time_point last_output_ = Clock::now();
  static int OnBell(void* self);
  static int OnTermProp(int prop, void* value, void* self);

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  int bells_ = 0;
  std::vector<Clock::time_point> bell_times_;
  bool cursor_visible_ = true;
  int rows_;
  int columns_;
  std::unique_ptr<SharedCopies> shared_;  // what the other user runs and opens
};

// The value for Options::uid that runs the program as an unprivileged user:
// -1 when the tests already run as one, nobody's uid when they run as root.
// Nothing when this machine has no user to switch to; *reason then says why.
std::optional<int> UnprivilegedUid(std::string* reason);

// The bytes a terminal type sends for a key, from terminfo ("kcub1" and so on).
std::string TerminfoKey(const std::string& term, const char* capability);

// A word for the shell, in single quotes: for building shell_command.
std::string ShellQuoted(const std::string& word);
