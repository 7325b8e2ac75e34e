#include "system/terminfo_terminal.h"

#include <curses.h>  // the colour numbers
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/pc_keys.h"
#include "platform/trailing_spaces.h"
#include "protocol/locale_name.h"
#include "system/foreground.h"
#include "system/signals.h"
#include "system/terminfo_parameters.h"

namespace {
// Long enough for a sequence split over a slow link, short enough that a
// lone Esc feels immediate.
constexpr std::chrono::milliseconds kEscapeDelay(40);
// A terminal string is dropped up to its end however slowly it comes; one
// that never ends is over after this long without a byte.
constexpr std::chrono::milliseconds kStringSilence(1000);

// For a cursor that would otherwise be drawn in the terminal's foreground
// colour, black on a black background in some. A dark grey, as far from the
// form's black as from its light grey: the letter under the block is drawn
// in black by some terminals (xterm) and in the cell's own grey by others
// (xfce4-terminal), and stays readable in both.
constexpr const char* kCursorColour = "rgb:5f/5f/5f";

TerminalCapabilities ReadCapabilities(const TerminfoEntry& entry) {
  TerminalCapabilities caps;
  caps.move_cursor = entry.String("cup");
  // One the library cannot fill in safely is no cursor addressing either.
  if (WithNumbers(caps.move_cursor, 0, 0).empty()) {
    throw NoFormRefusal("'" + TerminalType() + "' cannot address the cursor");
  }
  caps.clear_all = entry.String("clear");
  caps.clear_line = entry.String("el");
  caps.cursor_off = entry.String("civis");
  caps.cursor_on = entry.String("cnorm");
  caps.plain = entry.String("sgr0");
  caps.original_colours = entry.String("op");
  const std::string foreground = entry.String("setaf");
  const std::string background = entry.String("setab");
  if (entry.Colours() >= 8 && !foreground.empty() && !background.empty()) {
    const std::string grey = WithNumbers(foreground, COLOR_WHITE);
    const std::string black = WithNumbers(background, COLOR_BLACK);
    if (!grey.empty() && !black.empty()) caps.grey_on_black = grey + black;
  }
  if (std::string sound = entry.String("bel"); !sound.empty()) caps.bell_sound = sound;
  caps.fills_with_colour = entry.ClearFillsWithBackground();
  // From the locale's name: loading the locale itself would map its files
  // for one bit.
  caps.utf8 =
      CharacterTypeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return caps;
}

// The cursor's colour over the form, and the string that gives the terminal
// its own again; both empty unless the entry has both (Cs, Cr).
std::pair<std::string, std::string> CursorColour(const TerminfoEntry& entry) {
  std::string set = WithText(entry.String("Cs"), kCursorColour);
  std::string reset = entry.String("Cr");
  if (set.empty() || reset.empty()) return {};
  return {std::move(set), std::move(reset)};
}

// The terminal's own key strings, as its terminfo entry gives them.
std::vector<KeySequence> TerminalKeys(const TerminfoEntry& entry) {
  std::vector<KeySequence> keys;
  for (const KeyCapability& capability : KeyCapabilities()) {
    std::string bytes = entry.String(capability.name());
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

// A whole row compared at once (memcmp), not scanned cell by cell: this is
// asked on every present that changed something.
bool BlankRow(const Screen& screen, int row) {
  static constexpr auto kBlankRow = [] {
    std::array<std::uint8_t, Screen::kColumns> blanks{};
    blanks.fill(' ');
    return blanks;
  }();
  return std::ranges::equal(screen.RowCells(row), kBlankRow);
}

// The row's cells up to its last that is not blank. The give-back asks it
// of every row of a screen the end has cleared, so a blank row is answered
// at once.
std::span<const std::uint8_t> UsedCells(const Screen& screen, int row) {
  const auto cells = screen.RowCells(row);
  if (BlankRow(screen, row)) return cells.first(0);
  std::size_t used = cells.size();
  while (used > 0 && cells[used - 1] == ' ') --used;
  return cells.first(used);
}

int LastUsedRow(const Screen& screen) {
  int row = Screen::kRows;
  while (row > 0 && BlankRow(screen, row)) --row;
  return row;
}

// From the top, where the form has its title.
bool BlankScreen(const Screen& screen) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (!BlankRow(screen, row)) return false;
  }
  return true;
}

// Asked where no wait came between two keys: a repaint after every one of
// many resizes skips the wait, and must not leave the keyboard unread.
bool InputArrived(int input_fd) {
  pollfd fd = {input_fd, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

// The signal the terminal's line discipline raises for a character, as its
// modes name them (stty quit, stty susp), or 0.
int SignalCharacter(int input_fd, char character) {
  termios modes{};
  if (tcgetattr(input_fd, &modes) != 0 || (modes.c_lflag & ISIG) == 0) return 0;
  const auto is = [&](int index) {
    return modes.c_cc[index] != _POSIX_VDISABLE &&
           static_cast<char>(modes.c_cc[index]) == character;
  };
  if (is(VQUIT)) return SIGQUIT;
  if (is(VSUSP)) return SIGTSTP;
  return 0;
}

// Ctrl+C that reached the program as a key bypassed the line discipline (a
// sequence from modifyOtherKeys or CSI u, or the byte where stty gave the
// interrupt to another key): it gets the SIGINT the terminal would have
// raised for Ctrl+C, and is no key. The quit and suspend characters only
// come as such a sequence (the line discipline takes them as bytes): they
// get their signals as the terminal sends them, to the whole job.
bool RaisedAsSignal(int input_fd, const KeyEvent& event) {
  if (event.kind != KeyEvent::Kind::kKey || event.key.extended) return false;
  const int code = event.key.code;
  if (code == pc_key::kCtrlC) {
    std::raise(SIGINT);
    return true;
  }
  // Only control characters are worth asking the modes about.
  if (code >= 0x20 && code != 0x7f) return false;
  const int signal_number = SignalCharacter(input_fd, static_cast<char>(code));
  if (signal_number == 0) return false;
  kill(0, signal_number);
  return true;
}
}  // namespace

TerminfoTerminal::TerminfoTerminal(Interrupts& interrupts, int input_fd, int output_fd)
    : interrupts_(interrupts),
      input_fd_(input_fd),
      output_fd_(output_fd),
      output_(output_fd, interrupts),
      terminfo_(output_fd),
      caps_(ReadCapabilities(terminfo_)),
      renderer_(caps_),
      input_(
          input_fd, [this] { return TerminalKeys(terminfo_); }, caps_.utf8),
      modes_(input_fd),
      keypad_numeric_(terminfo_.String("rmkx")),
      cursor_(output_, caps_.cursor_off, renderer_.Restore()),
      cursor_colour_(output_, CursorColour(terminfo_)),
      size_(ReadWindowSize(output_fd)),
      escape_delay_(EscapeDelay()) {
  LearnRowStarts();
  output_.Defer(keypad_numeric_);
  SetLastResortBytes(output_fd, renderer_.Restore());
}

// Worked out while memory may still be had: the give-back needs them and
// allocates nothing.
void TerminfoTerminal::LearnRowStarts() {
  row_starts_.resize(static_cast<std::size_t>(std::max(size_.height, 1)));
  for (std::size_t row = 0; row < row_starts_.size(); ++row) {
    row_starts_[row] = WithNumbers(caps_.move_cursor, static_cast<int>(row), 0);
  }
}

TerminfoTerminal::~TerminfoTerminal() {
  GiveBack();
}

// What the terminal gets back at the end and on Ctrl+Z: its modes, normal
// attributes, the window in its own colours, a visible cursor in its own
// colour, the prompt below what we left on the screen. Nothing here
// allocates: the give-back works with memory exhausted, in a destructor.
void TerminfoTerminal::GiveBack() {
  const bool placed = owned_;
  cursor_colour_.GiveBack();
  cursor_.GiveBack();
  // What the two gave back (the attributes reset first) goes out with the
  // repaint and the prompt's place, in one write, before the modes.
  {
    BriefWrites out(output_);
    if (placed) {
      RepaintInOwnColours(out);
      PlaceShellCursor(out);
    }
  }
  modes_.GiveBack();
  owned_ = false;
}

// No cell may keep the form's background once the terminal is given back:
// every row of the window again, what the form left there in the
// terminal's own colours and the rest of the row cleared in them. Rows are
// cleared one by one, never the whole screen at once, which some
// terminals (tmux, VTE) would keep in their history.
void TerminfoTerminal::RepaintInOwnColours(BriefWrites& out) const {
  // Without colours the terminal's own are the form's, unless the last
  // frame never went out (memory ran short for it).
  if (!last_screen_.Cleared() || (caps_.grey_on_black.empty() && last_screen_drawn_)) return;
  const int columns = std::min(size_.width, Screen::kColumns);
  for (int row = 0; row < size_.height && row < static_cast<int>(row_starts_.size()); ++row) {
    const bool last_row = row == size_.height - 1;
    out.Add(row_starts_[static_cast<std::size_t>(row)]);
    std::size_t written = 0;
    if (row < Screen::kRows && !TooSmall()) {
      auto cells = UsedCells(last_screen_, row + 1);
      // The last cell of the last line would scroll some terminals.
      cells = cells.first(std::min<std::size_t>(cells.size(), columns - (last_row ? 1 : 0)));
      for (const std::uint8_t code : cells) out.Add(CellGlyph(code, caps_.utf8));
      written = cells.size();
    }
    // A row written to its last column is whole; an erase there would take
    // its last cell.
    if (written == static_cast<std::size_t>(size_.width)) continue;
    if (!caps_.clear_line.empty()) {
      out.Add(caps_.clear_line);
      continue;
    }
    for (std::size_t column = written + (last_row ? 1 : 0);
         column < static_cast<std::size_t>(size_.width); ++column) {
      out.Add(" ");
    }
  }
}

// After a resume: our modes, keypad, cursor again, and a repaint.
void TerminfoTerminal::TakeOver() {
  modes_.Take();
  output_.Defer(keypad_numeric_);  // whatever ran meanwhile may have changed it
  cursor_.Take();
  cursor_colour_.Take();
  size_ = ReadWindowSize(output_fd_);
  LearnRowStarts();
  renderer_.Invalidate();
  notice_shown_ = false;
  repaint_due_ = true;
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
  if (!InForeground(input_fd_)) {
    GiveBack();
    StopAsBackgroundJob();
    TakeContinueRequest();
    if (!InForeground(input_fd_)) return;  // nobody will bring it back: leave the terminal be
  }
  TakeOver();
}

void TerminfoTerminal::Resize() {
  const bool was_small = TooSmall();
  size_ = ReadWindowSize(output_fd_);
  LearnRowStarts();
  renderer_.Invalidate();
  notice_shown_ = false;
  repaint_due_ = true;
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

// Too small a window shows this instead of the form, in the form's colours.
void TerminfoTerminal::ShowSizeNotice() {
  if (notice_shown_) return;
  std::string notice = "Please make the window at least 80x24.";
  notice.resize(
      std::min<std::size_t>(notice.size(), static_cast<std::size_t>(std::max(size_.width - 1, 1))));
  std::string out = caps_.plain + caps_.grey_on_black + caps_.clear_all;
  if (!caps_.fills_with_colour && !caps_.grey_on_black.empty()) {
    // The clear left the terminal's own background: blanks in ours instead,
    // short of the last cell, which would scroll some terminals.
    for (int row = 0; row < size_.height; ++row) {
      const int blanks = row == size_.height - 1 ? size_.width - 1 : size_.width;
      out += row_starts_[static_cast<std::size_t>(row)] + std::string(std::max(blanks, 0), ' ');
    }
  }
  output_.Write(out + row_starts_[0] + notice + caps_.cursor_off);
  renderer_.Invalidate();
  notice_shown_ = true;
}

// Before the program has cleared the screen (a report from start-up), what
// it wrote goes out as lines where the shell's cursor is, and the shell's
// screen above stays as it was.
void TerminfoTerminal::ShowAsLines(const Screen& screen) {
  std::string out;
  for (int row = lines_shown_ + 1; row <= LastUsedRow(screen); ++row) {
    const std::string text = WithoutTrailingSpaces(screen.RowText(row));
    if (row > 1) out += "\r\n";  // row 1 is the line the cursor is on
    for (char c : text) out += CellGlyph(static_cast<std::uint8_t>(c), caps_.utf8);
    lines_shown_ = row;
  }
  if (!out.empty()) output_.Write(caps_.plain + out);
}

// The shell's prompt belongs just below what the program left on the screen.
void TerminfoTerminal::PlaceShellCursor(BriefWrites& out) const {
  if (!last_screen_.Cleared()) {
    if (lines_shown_ > 0) out.Add("\r\n");
    return;
  }
  const int last_used_row = LastUsedRow(last_screen_);
  const int row = std::min(last_used_row, static_cast<int>(row_starts_.size()) - 1);
  if (row < 0) return;
  out.Add(row_starts_[static_cast<std::size_t>(row)]);
  if (row < last_used_row) out.Add("\r\n");
}

// Keys read and not yet taken (a paste, a flood) are drawn together, once
// they are taken or before anything waits; a partial key waiting for the
// rest of itself is no reason to hold the screen back.
bool TerminfoTerminal::KeysWaiting() const {
  return input_.Holding() ||
         (input_.HoldsPartialKey() && !partial_key_until_ && !input_.InTerminalString());
}

void TerminfoTerminal::ShowHeldScreen() {
  if (show_held_) Show(last_screen_);
}

void TerminfoTerminal::Show(const Screen& screen) {
  if (&screen != &last_screen_) last_screen_ = screen;
  last_screen_drawn_ = false;
  show_held_ = false;
  if (!owned_) return;
  if (KeysWaiting()) {
    show_held_ = true;
    return;
  }
  // A whole repaint may wait long for a slow reader (a storm of resizes):
  // what was typed before it is read first, so the Esc delay counts from
  // when it came.
  if (repaint_due_) ReadArrivedInput();
  repaint_due_ = false;
  if (!screen.Cleared()) {
    ShowAsLines(screen);
    return;
  }
  if (TooSmall()) {
    ShowSizeNotice();
    return;
  }
  notice_shown_ = false;
  // A blank screen in colours is the end's: the give-back blanks the window
  // in the terminal's own colours, and blanks in ours first would be sent
  // for nothing.
  // What the renderer shows already passed this check when it went out.
  if (!caps_.grey_on_black.empty() && !renderer_.Shows(screen) && BlankScreen(screen)) return;
  output_.Write(renderer_.Render(screen, size_.height, size_.width));
  last_screen_drawn_ = true;
}

void TerminfoTerminal::ReadInput() {
  input_ready_ = false;
  const TerminalInput::ReadResult result = input_.ReadPiece();
  if (result == TerminalInput::ReadResult::kHungUp) RecordHangUp();
  if (result == TerminalInput::ReadResult::kRead) last_read_ = Clock::now();
}

// Nothing more is read while a piece read before is still being decoded,
// nor while a key the delay has cut off waits to be decided: bytes read
// after the delay ran out (an Esc, then a letter, in a busy moment) are keys
// of their own. A terminal string waits for the keyboard to fall silent, so
// what has come is read first.
void TerminfoTerminal::ReadArrivedInput() {
  const bool cut_off = PartialKeyOverdue() && !input_.InTerminalString();
  if (!input_.Holding() && !cut_off && (input_ready_ || InputArrived(input_fd_))) ReadInput();
}

// The Esc delay runs from the read that brought the key's first byte, and
// a signal in between does not cut it short; a terminal string waits for a
// silence.
TerminfoTerminal::Clock::time_point TerminfoTerminal::PartialKeyDeadline() const {
  if (input_.InTerminalString()) return last_read_ + kStringSilence;
  return partial_key_until_.value_or(last_read_ + escape_delay_);
}

bool TerminfoTerminal::PartialKeyOverdue() const {
  return input_.HoldsPartialKey() && Clock::now() >= PartialKeyDeadline();
}

KeyEvent TerminfoTerminal::NextKey() {
  for (;;) {
    const std::optional<KeyEvent> event = input_.Next(PartialKeyOverdue());
    if (!event) {
      if (!input_.HoldsPartialKey()) {
        partial_key_until_.reset();
      } else if (!input_.InTerminalString()) {
        partial_key_until_ = PartialKeyDeadline();
      }
      return {};
    }
    partial_key_until_.reset();
    if (event->kind == KeyEvent::Kind::kNone || RaisedAsSignal(input_fd_, *event)) continue;
    return *event;
  }
}

KeyEvent TerminfoTerminal::DropHiddenKeys() {
  KeyEvent kept;
  while (const std::optional<KeyEvent> event = input_.Next(true)) {
    if (RaisedAsSignal(input_fd_, *event)) continue;
    if (event->kind != KeyEvent::Kind::kNone && kept.kind == KeyEvent::Kind::kNone &&
        interrupts_.BreakPending()) {
      kept = *event;
    }
  }
  partial_key_until_.reset();
  if (!TooSmall()) drop_keys_ = false;
  return kept;
}

KeyEvent TerminfoTerminal::TakeKey() {
  HandleSignals();
  if (!owned_) return {};
  // A wait that looked at the terminal has said whether input came, and
  // what comes later the next wait sees; only after a wait that did not
  // look (a repaint was due, keys were held) is the terminal asked here.
  if (input_ready_ || wait_skipped_) ReadArrivedInput();
  wait_skipped_ = false;
  if (TooSmall() || drop_keys_) return DropHiddenKeys();
  return NextKey();
}

int TerminfoTerminal::WaitMilliseconds(std::optional<std::chrono::milliseconds> timeout) const {
  if (input_.HoldsPartialKey()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(PartialKeyDeadline() - Clock::now());
    const auto rest = std::max(left, std::chrono::milliseconds(0));
    timeout = timeout ? std::min(*timeout, rest) : rest;
  }
  return timeout ? static_cast<int>(timeout->count()) : -1;
}

void TerminfoTerminal::WaitForInput(std::optional<std::chrono::milliseconds> timeout) {
  ShowHeldScreen();
  HandleSignals();
  // What is known already needs no wait: the caller takes it first.
  if (interrupts_.TerminationSignal() != 0 ||
      (owned_ && (repaint_due_ || input_ready_ || input_.Holding()))) {
    wait_skipped_ = true;
    return;
  }
  // Stopped or in the background the terminal is not ours to read; a
  // hang-up still shows on standard input. A signal that came since the
  // looks above has left a byte in the wake-up pipe.
  const short wanted = owned_ ? POLLIN : 0;
  pollfd fds[2] = {{input_fd_, wanted, 0}, {SignalWakeFd(), POLLIN, 0}};
  const int ready = poll(fds, 2, WaitMilliseconds(timeout));
  wait_skipped_ = !owned_ || ready < 0;
  if (ready <= 0) return;
  if ((fds[1].revents & POLLIN) != 0) DrainSignalWakeFd();
  if ((fds[0].revents & POLLIN) != 0) {
    input_ready_ = true;
  } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    RecordHangUp();  // ends the run at once instead of waking again and again
  }
  HandleSignals();
}

void TerminfoTerminal::DiscardInput() {
  tcflush(input_fd_, TCIFLUSH);
  input_.Clear();
  input_ready_ = false;
  partial_key_until_.reset();
  ShowHeldScreen();
}

std::size_t TerminfoTerminal::BytesTypedAhead() {
  return input_.BytesWaiting();
}

void TerminfoTerminal::RingBell() {
  ShowHeldScreen();
  if (owned_) output_.Write(renderer_.Bell());
}
