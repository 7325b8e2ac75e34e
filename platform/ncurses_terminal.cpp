#include "platform/ncurses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/signals.h"

namespace {
constexpr short kGreyOnBlack = 1;
// Long enough for a sequence split over a slow link, short enough that a
// lone Esc feels immediate.
constexpr int kEscapeDelayMs = 40;

std::string pending_output;
int CollectOutput(int c) {
  pending_output += static_cast<char>(c);
  return c;
}

// Stay on the normal screen, so that what the program leaves there is still
// visible after it ends. ncurses has already switched to the alternate
// screen where the terminal has one; its strings cannot be cancelled from
// outside, so switch back at once, behind everything ncurses has sent, and
// have the next refresh repaint the whole normal screen.
void LeaveAlternateScreen() {
  const char* leave = tigetstr("rmcup");
  if (leave == nullptr || leave == reinterpret_cast<char*>(-1)) return;
  refresh();
  pending_output.clear();
  tputs(leave, 1, CollectOutput);
  // Leaving may restore the cursor to where it was; ncurses expects it home.
  if (cursor_address != nullptr) tputs(tiparm(cursor_address, 0, 0), 1, CollectOutput);
  std::fflush(stdout);
  [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, pending_output.data(), pending_output.size());
  clearok(curscr, TRUE);
}

// Esc followed by a letter or digit arrives at once from Alt+key; give it a
// code of its own so it never reads as Esc and then the character.
void DefineAltKeys() {
  for (int c = 0x21; c < 0x7f; ++c) {
    if (!std::isalnum(c)) continue;
    const char sequence[] = {'\033', static_cast<char>(c), '\0'};
    define_key(sequence, kAltKeyBase + c);
  }
}
}  // namespace

NcursesTerminal::NcursesTerminal() {
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* type = std::getenv("TERM");
    throw StartupRefusal(std::string("cannot use terminal type '") + (type ? type : "") + "'");
  }
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(kEscapeDelayMs);
  cbreak();  // keeps Ctrl+C and Ctrl+Z as signals
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  DefineAltKeys();
  if (has_colors() && start_color() == OK) {
    init_pair(kGreyOnBlack, COLOR_WHITE, COLOR_BLACK);
    bkgdset(COLOR_PAIR(kGreyOnBlack));
    attrset(COLOR_PAIR(kGreyOnBlack));
  }
  saved_cursor_ = curs_set(0);
  cursor_state_ = 0;
  LeaveAlternateScreen();
}

NcursesTerminal::~NcursesTerminal() {
  if (saved_cursor_ != ERR) curs_set(saved_cursor_);
  endwin();
  PlaceShellCursor();
  delscreen(screen_);
}

// endwin leaves the cursor on the bottom line; the shell's prompt belongs
// below what the program left on the screen instead.
void NcursesTerminal::PlaceShellCursor() {
  const int row = last_used_row_;  // 0-based row just below the last used one
  if (row < LINES && cursor_address != nullptr) {
    putp(tiparm(cursor_address, row, 0));
  } else {
    std::fputs("\n", stdout);
  }
  std::fflush(stdout);
}

void NcursesTerminal::DrawCell(int row, int column, std::uint8_t code) {
  const char32_t glyph = Cp437Glyph(code);
  wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
  if (!utf8_ && (glyph < 32 || glyph > 126)) text[0] = L'?';
  cchar_t cell;
  setcchar(&cell, text, A_NORMAL, kGreyOnBlack, nullptr);
  mvadd_wch(row - 1, column - 1, &cell);
}

void NcursesTerminal::Show(const Screen& screen) {
  const int rows = std::min(LINES, Screen::kRows);
  const int visible_columns = std::min(COLS, Screen::kColumns);
  bool drawn = false;
  last_used_row_ = 0;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const std::uint8_t code = screen.Cell(row, column);
      if (code != ' ') last_used_row_ = row;
      if (row > rows || column > visible_columns) continue;
      if (!full_redraw_ && code == shown_.Cell(row, column)) continue;
      DrawCell(row, column, code);
      drawn = true;
    }
  }
  const int wanted_cursor = screen.CursorVisible() ? 1 : 0;
  if (wanted_cursor != cursor_state_ && curs_set(wanted_cursor) != ERR) cursor_state_ = wanted_cursor;
  const bool cursor_moved = screen.CursorRow() != shown_.CursorRow() ||
                            screen.CursorColumn() != shown_.CursorColumn();
  if (screen.CursorRow() <= rows && screen.CursorColumn() <= visible_columns) {
    move(screen.CursorRow() - 1, screen.CursorColumn() - 1);
  }
  if (drawn || cursor_moved || full_redraw_) refresh();
  shown_ = screen;
  full_redraw_ = false;
}

std::string NcursesTerminal::TakeKey() {
  for (;;) {
    wint_t input = 0;
    const int kind = wget_wch(stdscr, &input);
    if (kind == ERR) return {};
    const int code = static_cast<int>(input);
    if (kind == KEY_CODE_YES && code == KEY_RESIZE) {
      full_redraw_ = true;
      clear();
      continue;
    }
    const char* name = kind == KEY_CODE_YES ? keyname(code) : nullptr;
    std::string key = DecodeKey({kind == KEY_CODE_YES, code, name ? name : ""});
    if (!key.empty()) return key;
  }
}

void NcursesTerminal::WaitForInput(std::optional<std::chrono::milliseconds> timeout) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  const int wait_ms = timeout ? static_cast<int>(timeout->count()) : -1;
  if (poll(fds, 2, wait_ms) > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    // The terminal went away: end as on a hang-up instead of spinning.
    std::raise(SIGHUP);
  }
}

void NcursesTerminal::DiscardInput() { flushinp(); }

void NcursesTerminal::RingBell() { beep(); }
