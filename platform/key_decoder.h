#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Turns the bytes a terminal sends into keys in the PC form: one character
// (code page 437), or a zero byte followed by a scan code. Pure: it knows
// CSI and SS3 syntax, the application keypad and xterm's modifier
// parameters, and takes the terminal's own key strings from terminfo as
// data. Time comes from outside: the caller says when the wait for the rest
// of a sequence is over.

// What one key press (or one report of the terminal) comes to.
struct KeyEvent {
  enum class Kind {
    kKey,      // a key of the PC keyboard, in `key`
    kRefused,  // a key the PC keyboard does not have: one beep, nothing else
    kIgnored,  // no key press at all (a mouse or focus report)
  };
  Kind kind = Kind::kKey;
  std::string key;

  bool operator==(const KeyEvent&) const = default;
};

// A key string of the terminal and the PC key it stands for.
struct KeySequence {
  std::string bytes;
  std::string key;  // in the PC form
};

// The terminfo capability names of keys, each with its PC key; the terminal
// looks them up in its entry and hands the decoder what it finds.
struct KeyCapability {
  std::string name;
  std::string key;
};
const std::vector<KeyCapability>& KeyCapabilities();

class KeyDecoder {
 public:
  // `utf8`: characters arrive in UTF-8; otherwise each byte is a character
  // of ISO 8859-1.
  explicit KeyDecoder(std::vector<KeySequence> terminal_keys = {}, bool utf8 = true);

  void Feed(std::string_view bytes);
  // The next event, or nothing while the bytes so far may still be the
  // start of a longer sequence. Once `waited_enough` (the Esc delay has run
  // out), whatever has come is decided: a lone Esc is the Esc key.
  std::optional<KeyEvent> Next(bool waited_enough);
  // Bytes are waiting that do not make a whole key yet.
  bool HoldsPartialKey() const { return !pending_.empty() || swallowing_; }
  void Clear() {
    pending_.clear();
    swallowing_ = false;
  }

 private:
  struct Parsed {
    std::size_t length = 0;  // 0: more bytes are needed
    KeyEvent event;
    bool swallow_rest = false;
  };
  Parsed ParseFront(std::string_view bytes, bool waited_enough) const;
  Parsed ParseEscape(std::string_view bytes, bool waited_enough) const;
  Parsed ParseCharacter(std::string_view bytes, bool waited_enough) const;
  std::optional<std::string> TerminalKey(std::string_view sequence) const;
  // The longest terminal key string the bytes start with, and whether one
  // could still be completed by bytes to come.
  std::pair<const KeySequence*, bool> MatchTerminalKeys(std::string_view bytes) const;
  // Drops the rest of an overlong control sequence, up to its final byte.
  void SwallowRest(bool waited_enough);

  std::vector<KeySequence> terminal_keys_;
  bool utf8_;
  std::string pending_;
  bool swallowing_ = false;  // within an overlong sequence, already refused
};
