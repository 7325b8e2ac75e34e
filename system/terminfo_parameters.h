#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A parameterised capability of the loaded terminfo entry (cup, setaf) with
// numbers filled in by the library, or one (Cs) with a text. Empty where the
// entry's string would take a number for a text or ask for more than is
// given (tiparm would read memory that is not there), or tiparm fails: a
// hostile entry is a missing capability. Only after the entry is set up:
// the library fills in nothing before.
std::string WithNumbers(const std::string& capability, int first, int second = 0);
std::string WithText(const std::string& capability, const char* text);

// The cursor addresses of every cell of the 80x25 model, filled in by the
// library once the first frame is out, while memory may still be had: the
// renderer moves the cursor at nearly every change, and a call into the
// library then would lend it the memory reserve each time. Until they are
// learnt, each address is asked of the library as it is needed.
class CursorAddressing {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  explicit CursorAddressing(std::string cup);
  // Every cell's address, once; some 2,000 calls into the library.
  void Learn();
  // Row and column counted from 0; empty off the model or where the entry
  // gives no address. Valid until the next call.
  std::string_view At(int row, int column);

 private:
  std::string cup_;  // empty where it cannot be filled in safely
  bool learnt_ = false;
  std::string asked_;      // the address asked for last, before they are learnt
  std::string addresses_;  // one after the other, row by row
  // Where each cell's address ends in addresses_; the cell before's end is
  // where it starts.
  std::array<std::uint16_t, std::size_t{kRows} * kColumns> ends_{};
};
