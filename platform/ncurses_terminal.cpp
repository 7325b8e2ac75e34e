#include "platform/ncurses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/key_decoder.h"
#include "platform/signals.h"

namespace {
// Long enough for a sequence split over a slow link, short enough that a
// lone Esc feels immediate.
constexpr int kEscapeDelayMs = 40;

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

TerminalCapabilities ReadCapabilities() {
  TerminalCapabilities caps;
  caps.move_cursor = Capability("cup");
  caps.clear_all = Capability("clear");
  caps.cursor_off = Capability("civis");
  caps.cursor_on = Capability("cnorm");
  caps.plain = Capability("sgr0");
  const std::string foreground = Capability("setaf");
  const std::string background = Capability("setab");
  if (tigetnum("colors") >= 8 && !foreground.empty() && !background.empty()) {
    // tiparm answers in one static buffer: copy each answer before the next call.
    caps.grey_on_black = tiparm(foreground.c_str(), COLOR_WHITE);
    caps.grey_on_black += tiparm(background.c_str(), COLOR_BLACK);
  }
  if (std::string sound = Capability("bel"); !sound.empty()) caps.bell_sound = sound;
  caps.fills_with_colour = tigetflag("bce") > 0;
  caps.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return caps;
}

// Stay on the normal screen, so that what the program leaves there is still
// visible after it ends. ncurses has switched to the alternate screen where
// the terminal has one, and its strings cannot be cancelled from outside:
// switch back at once, behind everything ncurses has sent.
void LeaveAlternateScreen() {
  // Leaving puts the cursor back where the shell had it, which is where a
  // report before the form belongs; the renderer addresses every cell.
  WriteToTerminal(Capability("rmcup"));
}

int LastUsedRow(const Screen& screen) {
  int row = Screen::kRows;
  while (row > 0 && screen.RowText(row).find_first_not_of(' ') == std::string::npos) --row;
  return row;
}

bool TooSmall() {
  return LINES < kMinimumRows || COLS < kMinimumColumns;
}

void StartNcurses() {
  cbreak();  // keeps Ctrl+C and Ctrl+Z as signals
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  DefinePcKeys();
  // ncurses never paints its own (blank) idea of the screen, not even a
  // first clear: the shell's lines stay until the program clears the screen.
  untouchwin(stdscr);
}
}  // namespace

void WriteToTerminal(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the terminal is gone; nothing more to tell it
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

NcursesTerminal::NcursesTerminal() : renderer_(TerminalCapabilities{}) {
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* type = std::getenv("TERM");
    throw StartupRefusal(std::string("cannot use terminal type '") + (type ? type : "") + "'");
  }
  caps_ = ReadCapabilities();
  if (caps_.move_cursor.empty()) {
    endwin();
    delscreen(screen_);
    throw StartupRefusal("the terminal cannot address the cursor");
  }
  renderer_ = TerminalRenderer(caps_);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(kEscapeDelayMs);
  StartNcurses();
  TakeOver();
}

NcursesTerminal::~NcursesTerminal() {
  GiveBack();
  delscreen(screen_);
}

// What the terminal gets back at the end and on Ctrl+Z: its modes, normal
// attributes, a visible cursor, the prompt below what we left on the screen.
void NcursesTerminal::GiveBack() {
  // endwin moves the cursor; lines written before the screen was cleared
  // need it back where they ended.
  const bool as_lines = !last_screen_.Cleared();
  WriteToTerminal(renderer_.Restore() + (as_lines ? Capability("sc") : ""));
  endwin();
  PlaceShellCursor();
}

// After start-up or a resume, once ncurses has sent its own strings.
void NcursesTerminal::TakeOver() {
  std::fflush(stdout);
  // The cursor stays hidden until the program shows it.
  WriteToTerminal(caps_.cursor_off);
  LeaveAlternateScreen();
  renderer_.Invalidate();
  notice_shown_ = false;
}

void NcursesTerminal::Suspend() {
  GiveBack();
  StopUntilContinued();
  refresh();  // ncurses puts its modes back
  TakeOver();
}

void NcursesTerminal::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  // Let ncurses paint its idea of the new screen now, not behind ours.
  refresh();
  std::fflush(stdout);
  renderer_.Invalidate();
  notice_shown_ = false;
}

void NcursesTerminal::HandleSignals() {
  if (TakeSuspendRequest()) Suspend();
  if (TakeRedrawRequest()) Resize();
}

// Too small a window shows this instead of the form, and keys wait.
void NcursesTerminal::ShowSizeNotice() {
  if (notice_shown_) return;
  std::string notice = "Please make the window at least 80x24.";
  notice.resize(
      std::min<std::size_t>(notice.size(), static_cast<std::size_t>(std::max(COLS - 1, 1))));
  WriteToTerminal(caps_.plain + caps_.clear_all + tiparm(caps_.move_cursor.c_str(), 0, 0) + notice +
                  caps_.cursor_off);
  renderer_.Invalidate();
  notice_shown_ = true;
}

// Before the program has cleared the screen (a report from start-up), what
// it wrote goes out as lines where the shell's cursor is, and the shell's
// screen above stays as it was.
void NcursesTerminal::ShowAsLines(const Screen& screen) {
  std::string out;
  for (int row = lines_shown_ + 1; row <= LastUsedRow(screen); ++row) {
    std::string text = screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (row > 1) out += "\r\n";  // row 1 is the line the cursor is on
    for (char c : text) out += CellGlyph(static_cast<std::uint8_t>(c), caps_.utf8);
    lines_shown_ = row;
  }
  if (!out.empty()) WriteToTerminal(caps_.plain + out);
}

// endwin leaves the cursor on the bottom line; the shell's prompt belongs
// just below what the program left on the screen instead.
void NcursesTerminal::PlaceShellCursor() const {
  std::fflush(stdout);
  const int last_used_row = LastUsedRow(last_screen_);
  if (!last_screen_.Cleared()) {
    WriteToTerminal(Capability("rc") + (lines_shown_ > 0 ? "\r\n" : ""));
  } else if (last_used_row < LINES) {
    WriteToTerminal(tiparm(caps_.move_cursor.c_str(), last_used_row, 0));
  } else {
    WriteToTerminal("\r\n");
  }
}

void NcursesTerminal::Show(const Screen& screen) {
  HandleSignals();
  last_screen_ = screen;
  if (!screen.Cleared()) {
    ShowAsLines(screen);
    return;
  }
  if (TooSmall()) {
    ShowSizeNotice();
    return;
  }
  notice_shown_ = false;
  WriteToTerminal(renderer_.Render(screen, LINES, COLS));
}

std::string NcursesTerminal::TakeKey() {
  HandleSignals();
  // Keys wait until the form can be seen.
  if (TooSmall()) return {};
  for (;;) {
    wint_t input = 0;
    const int kind = wget_wch(stdscr, &input);
    if (kind == ERR) return {};
    const int code = static_cast<int>(input);
    if (kind == KEY_CODE_YES && code == KEY_RESIZE) continue;
    const char* name = kind == KEY_CODE_YES ? keyname(code) : nullptr;
    std::string key = DecodeKey({kind == KEY_CODE_YES, code, name ? name : ""});
    if (!key.empty()) return key;
  }
}

void NcursesTerminal::WaitForInput(std::optional<std::chrono::milliseconds> timeout) {
  // While the window is too small only a signal (a resize) is awaited; a
  // hang-up still shows on standard input.
  const short wanted = TooSmall() ? 0 : POLLIN;
  pollfd fds[2] = {{STDIN_FILENO, wanted, 0}, {SignalWakeFd(), POLLIN, 0}};
  const int wait_ms = timeout ? static_cast<int>(timeout->count()) : -1;
  const int ready = poll(fds, 2, wait_ms);
  // The wake-up pipe has done its work once poll has seen it.
  DrainSignalWakeFd();
  if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    // The terminal went away: end as on a hang-up instead of spinning.
    std::raise(SIGHUP);
  }
}

void NcursesTerminal::DiscardInput() {
  flushinp();
}

void NcursesTerminal::RingBell() {
  WriteToTerminal(renderer_.Bell());
}
