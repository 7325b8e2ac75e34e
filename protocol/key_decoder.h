#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/key_event.h"
#include "platform/pc_keys.h"
#include "protocol/key_tables.h"

// Turns the bytes a terminal sends into keys of the PC keyboard: a
// character (code page 437), or an extended key's scan code. Pure: it knows
// CSI and SS3 syntax, the application keypad and xterm's modifier
// parameters, and takes the terminal's own key strings from terminfo as
// data. Time comes from outside: the caller says when the wait for the rest
// of a sequence is over.

// A key string of the terminal and the PC key it stands for.
struct KeySequence {
  std::string bytes;
  PcKey key;
};

class KeyDecoder {
 public:
  // `utf8`: characters arrive in UTF-8; otherwise each byte is a character
  // of ISO 8859-1.
  explicit KeyDecoder(std::vector<KeySequence> terminal_keys = {}, bool utf8 = true);

  // The terminal's own key strings, learnt before the first Esc is fed:
  // only a sequence that starts with Esc is looked up among them.
  void LearnTerminalKeys(std::vector<KeySequence> terminal_keys);

  void Feed(std::string_view bytes);
  // The next event, or nothing while the bytes so far may still be the
  // start of a longer sequence. Once `waited_enough` (the Esc delay has run
  // out), whatever has come is decided: a lone Esc is the Esc key, and a
  // terminal string that has not ended is over.
  std::optional<KeyEvent> Next(bool waited_enough);
  // Bytes are waiting that do not make a whole key yet.
  bool HoldsPartialKey() const { return PendingBytes() != 0 || skipping_ != Skipping::kNothing; }
  // How many bytes fed are not decoded yet. Of a terminal string nothing is
  // kept but the byte that may begin its end.
  std::size_t PendingBytes() const { return pending_.size() - front_; }
  // The bytes kept, decoded ones not yet dropped included: what a paste
  // costs in memory.
  std::size_t BytesKept() const { return pending_.size(); }
  // A terminal string is being dropped: the wait that ends one not ended
  // is a silence, not the Esc delay.
  bool InTerminalString() const { return skipping_ == Skipping::kTerminalString; }
  // The terminal strings ended since the last call, each from its
  // introducer to its end, as the terminal sent them; a string longer than
  // any answer of use is left out. Their watchers read only these, so what
  // is decoded as keys is never taken for an answer.
  std::string TakeEndedStrings();
  // Whether the bytes held and `next` may still make a terminal string's
  // start (ESC, then ']'): an answer that came split.
  bool StringMayFollow(char next) const;
  void Clear();

 private:
  enum class Skipping {
    kNothing,
    kRestOfSequence,  // an overlong control sequence, already refused
    kTerminalString,  // an OSC, DCS, APC, PM or SOS string, dropped
  };
  struct Parsed;

  std::string_view Pending() const { return std::string_view(pending_).substr(front_); }
  Parsed ParseFront(std::string_view bytes, bool waited_enough) const;
  Parsed ParseEscape(std::string_view bytes, bool waited_enough) const;
  std::optional<Parsed> ParseKeySequence(std::string_view bytes, bool waited_enough) const;
  std::optional<Parsed> ParseControlSequence(std::string_view bytes, std::size_t introducer_length,
                                             char introducer, bool waited_enough,
                                             bool with_terminal_keys) const;
  std::optional<Parsed> ParseKeyAfterEsc(std::string_view rest, bool waited_enough) const;
  Parsed ParseAlt(std::string_view bytes, bool waited_enough) const;
  std::optional<Parsed> ParseC1(std::string_view bytes, bool waited_enough) const;
  Parsed ParseCharacter(std::string_view bytes, bool waited_enough) const;
  std::optional<PcKey> TerminalKey(std::string_view sequence) const;
  // The longest terminal key string the bytes start with, and whether one
  // could still be completed by bytes to come.
  std::pair<const KeySequence*, bool> MatchTerminalKeys(std::string_view bytes) const;
  void SkipRestOfSequence(bool waited_enough);
  std::optional<KeyEvent> SkipTerminalString(bool waited_enough);

  std::vector<KeySequence> terminal_keys_;
  bool utf8_;
  // The bytes fed; those before front_ are decoded already. Decoding moves
  // front_, and Feed drops the decoded ones once they are the greater part,
  // so a paste costs in proportion to its length.
  std::string pending_;
  std::size_t front_ = 0;
  Skipping skipping_ = Skipping::kNothing;
  bool bel_ends_string_ = false;  // the string being dropped is an OSC
  std::string string_;            // the one being dropped, while short
  bool string_too_long_ = false;
  std::string ended_strings_;  // until taken
};
