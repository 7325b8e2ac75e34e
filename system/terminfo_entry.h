#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/startup_refusal.h"

// The form cannot be drawn on this terminal (TERM unset or unknown, a
// hardcopy type, no cursor addressing); the questions can still be asked
// line by line.
struct NoFormRefusal : StartupRefusal {
  using StartupRefusal::StartupRefusal;
};

// TERM, or an empty text.
std::string TerminalType();

// The terminal's terminfo entry, loaded for TERM; refuses to start with
// the real cause when it cannot be had (a StartupRefusal, a NoFormRefusal
// where the terminal itself is the cause).
//
// Its strings are indexed by name once, when it is loaded: the terminal asks
// for some hundred and fifty, most of them modified keys the entry may not
// have, and the library's own look-up goes through the extended names one
// by one for each.
class TerminfoEntry {
 public:
  // `output_fd`: the terminal the entry is for, as the library asks.
  explicit TerminfoEntry(int output_fd);
  ~TerminfoEntry();
  TerminfoEntry(const TerminfoEntry&) = delete;
  TerminfoEntry& operator=(const TerminfoEntry&) = delete;

  // A string capability without its padding; empty when the entry lacks it
  // or cancels it.
  std::string String(std::string_view name) const;
  // colors, or a negative number where the entry has none.
  int Colours() const { return colours_; }
  // bce: a clear fills with the background colour set.
  bool ClearFillsWithBackground() const { return clear_fills_with_background_; }

 private:
  const char* Find(std::string_view name) const;

  // Open addressing by the name's hash: each slot holds 1 + the position of
  // a present string among the entry's strings, 0 when free.
  std::vector<std::uint16_t> slots_;
  int colours_ = -1;
  bool clear_fills_with_background_ = false;
};

// The program ends once its form is over: the entry it loads is left to the
// end of the process, whose exit frees it faster than the library's walk of
// its tables would.
void KeepTerminfoEntryToExit();

// terminfo's padding ("$<5>", "$<2*/>"), dropped: at the speeds of today's
// terminals the delays are not needed, and written out they are text.
std::string WithoutPadding(std::string_view capability);
