#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The strings a terminal sends that are no keys: OSC, DCS, APC, PM and SOS,
// from their introducer up to ST (ESC \, or its C1 form), or BEL after an
// OSC. CAN and SUB cancel one. Nothing else inside ends it: not another Esc
// sequence (tmux's passthrough doubles every Esc it wraps), not another C1
// control, so none of a string is ever read as keys.
bool IsTerminalStringIntroducer(char after_esc);
// Whether BEL ends the string this introducer starts (only an OSC's).
bool BelEndsTerminalString(char after_esc);

struct TerminalStringEnd {
  std::size_t length = 0;  // the bytes that belong to the string
  bool ended = false;      // whether it ended within them
};
// Scans the bytes of a string after its introducer. A byte that may start
// the terminator (Esc, or in UTF-8 the first byte of a C1 control) is left
// out at the end until the byte after it has come.
TerminalStringEnd ScanTerminalString(std::string_view bytes, bool utf8, bool bel_ends);

// The terminal's answer to OSC 12 ; ? (the cursor's colour, "rgb:ffff/
// ffff/ffff" in xterm's words), watched for in the strings the decoder
// drops, so only what it took for a string is ever an answer. Only a colour of
// letters, digits and ": / # ." is taken, at most 63 of them: it goes back
// to the terminal at the end, and must never be more than a colour there.
class CursorColourAnswer {
 public:
  void Feed(std::string_view bytes);
  // The colour named, once a whole answer has come; the first one counts.
  std::optional<std::string_view> Colour() const;

 private:
  void Take(char c);

  std::array<char, 63> colour_{};
  std::size_t length_ = 0;
  std::size_t matched_ = 0;  // how much of the introducer has come
  bool after_esc_ = false;   // in the colour, an Esc that may start ST
  bool done_ = false;
};
