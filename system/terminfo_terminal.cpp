#include "system/terminfo_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "system/signals.h"

namespace {
// Long enough for a sequence split over a slow link, short enough that a
// lone Esc feels immediate.
constexpr std::chrono::milliseconds kEscapeDelay(40);

// A key the PC keyboard does not have reaches the field as the extended
// key with scan code 0, which no field takes: it costs one beep like any
// other refused key.
const std::string kNoPcKey{'\0', '\0'};

TerminalCapabilities ReadCapabilities() {
  TerminalCapabilities caps;
  caps.move_cursor = Capability("cup");
  if (caps.move_cursor.empty()) {
    throw StartupRefusal("the terminal type '" + TerminalType() + "' cannot address the cursor");
  }
  caps.clear_all = Capability("clear");
  caps.cursor_off = Capability("civis");
  caps.cursor_on = Capability("cnorm");
  caps.plain = Capability("sgr0");
  caps.original_colours = Capability("op");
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

// The terminal's own key strings, as its terminfo entry gives them.
std::vector<KeySequence> TerminalKeys() {
  std::vector<KeySequence> keys;
  for (const KeyCapability& capability : KeyCapabilities()) {
    std::string bytes = Capability(capability.name.c_str());
    if (!bytes.empty()) keys.push_back({std::move(bytes), capability.key});
  }
  return keys;
}

// ESCDELAY, as curses programs honour it, in milliseconds.
std::chrono::milliseconds EscapeDelay() {
  const char* setting = std::getenv("ESCDELAY");
  int value = 0;
  if (setting == nullptr ||
      std::from_chars(setting, setting + std::strlen(setting), value).ec != std::errc() ||
      value < 0) {
    return kEscapeDelay;
  }
  return std::chrono::milliseconds(value);
}

int LastUsedRow(const Screen& screen) {
  int row = Screen::kRows;
  while (row > 0 && screen.RowText(row).find_first_not_of(' ') == std::string::npos) --row;
  return row;
}

std::string PcForm(const KeyEvent& event) {
  return event.kind == KeyEvent::Kind::kKey ? event.key : kNoPcKey;
}
}  // namespace

TerminfoTerminal::TerminfoTerminal()
    : output_(STDOUT_FILENO),
      caps_(ReadCapabilities()),
      renderer_(caps_),
      decoder_(TerminalKeys(), caps_.utf8),
      modes_(STDIN_FILENO),
      keypad_(output_, Capability("smkx"), Capability("rmkx")),
      cursor_(output_, caps_.cursor_off, renderer_.Restore()),
      size_(ReadWindowSize(STDOUT_FILENO)),
      escape_delay_(EscapeDelay()) {}

TerminfoTerminal::~TerminfoTerminal() {
  GiveBack();
}

// What the terminal gets back at the end and on Ctrl+Z: its modes, normal
// attributes, a visible cursor, the prompt below what we left on the screen.
void TerminfoTerminal::GiveBack() {
  const bool placed = owned_;
  cursor_.GiveBack();
  if (placed) output_.WriteBriefly(ShellCursorPlace());
  keypad_.GiveBack();
  modes_.GiveBack();
  owned_ = false;
}

// After a resume: our modes, keypad and hidden cursor again, and a repaint.
void TerminfoTerminal::TakeOver() {
  modes_.Take();
  keypad_.Take();
  cursor_.Take();
  size_ = ReadWindowSize(STDOUT_FILENO);
  renderer_.Invalidate();
  notice_shown_ = false;
  owned_ = true;
}

void TerminfoTerminal::Suspend() {
  GiveBack();
  StopUntilContinued();
  TakeContinueRequest();  // that continue was for this stop
  Resume();
}

// Continued after a stop the program may not have seen (SIGSTOP): the shell
// has put its own modes on the terminal meanwhile.
void TerminfoTerminal::Continued() {
  Resume();
}

// Only the foreground may have the terminal. Continued in the background
// (the shell's bg), the program stops as a background job that touches the
// terminal does, and the shell's fg continues it in the foreground.
void TerminfoTerminal::Resume() {
  if (!InForeground(STDIN_FILENO)) {
    GiveBack();
    StopAsBackgroundJob();
    TakeContinueRequest();
    if (!InForeground(STDIN_FILENO)) return;  // nobody will bring it back: leave the terminal be
  }
  TakeOver();
}

void TerminfoTerminal::Resize() {
  const bool was_small = TooSmall();
  size_ = ReadWindowSize(STDOUT_FILENO);
  renderer_.Invalidate();
  notice_shown_ = false;
  if (was_small) drop_keys_ = true;
}

void TerminfoTerminal::HandleSignals() {
  if (TakeSuspendRequest()) Suspend();
  if (TakeContinueRequest()) Continued();
  if (TakeResizeRequest()) Resize();
}

bool TerminfoTerminal::TooSmall() const {
  return size_.height < kMinimumRows || size_.width < kMinimumColumns;
}

// Too small a window shows this instead of the form.
void TerminfoTerminal::ShowSizeNotice() {
  if (notice_shown_) return;
  std::string notice = "Please make the window at least 80x24.";
  notice.resize(
      std::min<std::size_t>(notice.size(), static_cast<std::size_t>(std::max(size_.width - 1, 1))));
  output_.Write(caps_.plain + caps_.clear_all + tiparm(caps_.move_cursor.c_str(), 0, 0) + notice +
                caps_.cursor_off);
  renderer_.Invalidate();
  notice_shown_ = true;
}

// Before the program has cleared the screen (a report from start-up), what
// it wrote goes out as lines where the shell's cursor is, and the shell's
// screen above stays as it was.
void TerminfoTerminal::ShowAsLines(const Screen& screen) {
  std::string out;
  for (int row = lines_shown_ + 1; row <= LastUsedRow(screen); ++row) {
    std::string text = screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (row > 1) out += "\r\n";  // row 1 is the line the cursor is on
    for (char c : text) out += CellGlyph(static_cast<std::uint8_t>(c), caps_.utf8);
    lines_shown_ = row;
  }
  if (!out.empty()) output_.Write(caps_.plain + out);
}

// The shell's prompt belongs just below what the program left on the screen.
std::string TerminfoTerminal::ShellCursorPlace() const {
  if (!last_screen_.Cleared()) return lines_shown_ > 0 ? "\r\n" : "";
  const int last_used_row = LastUsedRow(last_screen_);
  if (last_used_row < size_.height) return tiparm(caps_.move_cursor.c_str(), last_used_row, 0);
  return std::string(tiparm(caps_.move_cursor.c_str(), size_.height - 1, 0)) + "\r\n";
}

void TerminfoTerminal::Show(const Screen& screen) {
  HandleSignals();
  last_screen_ = screen;
  if (!owned_) return;
  if (!screen.Cleared()) {
    ShowAsLines(screen);
    return;
  }
  if (TooSmall()) {
    ShowSizeNotice();
    return;
  }
  notice_shown_ = false;
  output_.Write(renderer_.Render(screen, size_.height, size_.width));
}

void TerminfoTerminal::ReadInput() {
  for (;;) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) return;
    if ((in.revents & POLLIN) == 0) {
      if ((in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) RecordHangUp();
      return;
    }
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      continue;
    }
    // EOF or EIO: the terminal is gone. EINTR: a stop (SIGTTIN) or a signal.
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) RecordHangUp();
    return;
  }
}

std::string TerminfoTerminal::NextKey() {
  for (;;) {
    const bool waited_enough = partial_key_until_ && Clock::now() >= *partial_key_until_;
    const std::optional<KeyEvent> event = decoder_.Next(waited_enough);
    if (!event) {
      // The Esc delay runs from the first byte of the key; a signal in
      // between does not cut it short.
      if (!decoder_.HoldsPartialKey()) {
        partial_key_until_.reset();
      } else if (!partial_key_until_) {
        partial_key_until_ = Clock::now() + escape_delay_;
      }
      return {};
    }
    partial_key_until_.reset();
    if (event->kind != KeyEvent::Kind::kIgnored) return PcForm(*event);
  }
}

std::string TerminfoTerminal::DropHiddenKeys() {
  std::string kept;
  while (const std::optional<KeyEvent> event = decoder_.Next(true)) {
    if (event->kind != KeyEvent::Kind::kIgnored && kept.empty() && BreakPending()) {
      kept = PcForm(*event);
    }
  }
  partial_key_until_.reset();
  if (!TooSmall()) drop_keys_ = false;
  return kept;
}

std::string TerminfoTerminal::TakeKey() {
  HandleSignals();
  if (!owned_) return {};
  ReadInput();
  if (TooSmall() || drop_keys_) return DropHiddenKeys();
  return NextKey();
}

void TerminfoTerminal::WaitForInput(std::optional<std::chrono::milliseconds> timeout) {
  if (TerminationSignal() != 0) return;
  if (partial_key_until_) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*partial_key_until_ - Clock::now());
    const auto rest = std::max(left, std::chrono::milliseconds(0));
    timeout = timeout ? std::min(*timeout, rest) : rest;
  }
  // Stopped or in the background the terminal is not ours to read; a
  // hang-up still shows on standard input.
  const short wanted = owned_ ? POLLIN : 0;
  pollfd fds[2] = {{STDIN_FILENO, wanted, 0}, {SignalWakeFd(), POLLIN, 0}};
  const int wait_ms = timeout ? static_cast<int>(timeout->count()) : -1;
  const int ready = poll(fds, 2, wait_ms);
  // The wake-up pipe has done its work once poll has seen it.
  DrainSignalWakeFd();
  if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    RecordHangUp();  // ends the run at once instead of waking again and again
  }
}

void TerminfoTerminal::DiscardInput() {
  tcflush(STDIN_FILENO, TCIFLUSH);
  decoder_.Clear();
  partial_key_until_.reset();
}

void TerminfoTerminal::RingBell() {
  if (owned_) output_.Write(renderer_.Bell());
}
