#include "system/terminfo_terminal.h"

#include <curses.h>  // the colour numbers

#include <cstdlib>
#include <utility>
#include <vector>

#include "protocol/key_tables.h"
#include "protocol/locale_name.h"
#include "system/signals.h"
#include "system/terminfo_parameters.h"

namespace {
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
  // tmux erases characters in the colours set, though its entries say
  // nothing of it (no bce); of other terminals without bce that is not
  // known (screen's entries name two programs).
  if (!caps.fills_with_colour && TerminalType().starts_with("tmux")) {
    caps.erase_cells = entry.String("ech");
  }
  // From the locale's name: loading the locale itself would map its files
  // for one bit.
  caps.utf8 =
      CharacterTypeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return caps;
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

}  // namespace

TerminfoTerminal::TerminfoTerminal(Interrupts& interrupts, int input_fd, int output_fd)
    : interrupts_(interrupts),
      output_(output_fd, interrupts),
      terminfo_(output_fd),
      caps_(ReadCapabilities(terminfo_)),
      renderer_(caps_),
      keys_(
          input_fd, [this] { return TerminalKeys(terminfo_); }, caps_.utf8, clock_,
          EscapeDelayFromEnvironment()),
      modes_(input_fd),
      keypad_numeric_(terminfo_.String("rmkx")),
      cursor_(output_, caps_.cursor_off, renderer_.Restore()),
      cursor_colour_(output_, terminfo_.String("Cs")),
      job_(input_fd, output_fd, *this, renderer_, output_, caps_),
      lines_(caps_.utf8),
      painter_(caps_) {
  output_.Defer(keypad_numeric_);
  SetLastResortBytes(output_fd, renderer_.Restore());
}

TerminfoTerminal::~TerminfoTerminal() {
  GiveBack();
}

// Its modes, normal attributes, the window in its own colours, a visible
// cursor in its own colour, the prompt below what we left on the screen.
// Nothing here allocates: the give-back works with memory exhausted, in a
// destructor.
void TerminfoTerminal::GiveBack() {
  cursor_colour_.GiveBack();
  cursor_.GiveBack();
  // What the two gave back (the attributes reset first) goes out with the
  // repaint and the prompt's place, in one write, before the modes.
  {
    BriefWrites out(output_);
    if (job_.Owned()) {
      painter_.Paint(out, {.screen = renderer_.Kept(),
                           .drawn = renderer_.UpToDate(),
                           .size = job_.Size(),
                           .row_starts = job_.RowStarts(),
                           .too_small = job_.TooSmall(),
                           .lines_shown = lines_.Shown()});
    }
  }
  modes_.GiveBack();
}

void TerminfoTerminal::TakeOver() {
  modes_.Take();
  output_.Defer(keypad_numeric_);  // whatever ran meanwhile may have changed it
  cursor_.Take();
  cursor_colour_.Take();
}

void TerminfoTerminal::Show(const Screen& screen) {
  renderer_.Keep(screen);
  held_ = false;
  Present();
}

void TerminfoTerminal::ShowHeldScreen() {
  if (!held_) return;
  held_ = false;
  Present();
}

void TerminfoTerminal::Present() {
  if (!job_.Owned()) return;
  // Keys read and not yet taken (a paste, a flood) are drawn together, once
  // they are taken or before anything waits.
  if (keys_.KeysWaiting()) {
    held_ = true;
    return;
  }
  // A whole repaint may wait long for a slow reader (a storm of resizes):
  // what was typed before it is read first, so the Esc delay counts from
  // when it came.
  if (job_.TakeRepaintDue()) keys_.ReadArrived();
  const Screen& screen = renderer_.Kept();
  if (!screen.Cleared()) {
    if (std::string lines = lines_.Lines(screen); !lines.empty())
      output_.Write(caps_.plain + lines);
    return;
  }
  if (job_.TooSmall()) {
    job_.ShowSizeNotice();
    return;
  }
  // A blank screen in colours is the end's: the give-back blanks the window
  // in the terminal's own colours, and blanks in ours first would be sent
  // for nothing. What the terminal shows already passed this check.
  if (!caps_.grey_on_black.empty() && !renderer_.UpToDate() && screen.LastUsedRow() == 0) return;
  const bool asked = cursor_colour_.Ask();
  output_.Write(renderer_.Render(job_.Size().height, job_.Size().width));
  if (asked) keys_.CursorColourAsked();
}

KeyEvent TerminfoTerminal::TakeKey() {
  job_.ActOnSignals();
  if (!job_.Owned()) return {};
  KeyEvent event;
  if (job_.FormHidden()) {
    event = keys_.DropAll(interrupts_);
    job_.HiddenKeysDropped();
  } else {
    event = keys_.Next();
  }
  // The answer came with what was read: a string, which is no key.
  if (const auto colour = keys_.CursorColour(); colour && !cursor_colour_.Known()) {
    cursor_colour_.Answered(*colour);
  }
  return event;
}

void TerminfoTerminal::WaitForInput(std::optional<std::chrono::milliseconds> timeout) {
  ShowHeldScreen();
  job_.ActOnSignals();
  // What is known already needs no wait: the caller takes it first.
  if (interrupts_.TerminationSignal() != 0 ||
      (job_.Owned() && (job_.RepaintDue() || keys_.KnowsMore()))) {
    keys_.WaitSkipped();
    return;
  }
  keys_.Wait(timeout, job_.Owned());
  job_.ActOnSignals();
}

void TerminfoTerminal::DiscardInput() {
  keys_.Discard();
  ShowHeldScreen();
}

std::size_t TerminfoTerminal::BytesTypedAhead() {
  return keys_.BytesWaiting();
}

void TerminfoTerminal::RingBell() {
  ShowHeldScreen();
  if (job_.Owned()) output_.Write(renderer_.Bell());
}
