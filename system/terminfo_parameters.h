#pragma once

#include <string>

// A parameterised capability of the loaded terminfo entry (cup, setaf) with
// numbers filled in, or one (Cs) with a text. Empty where the entry's string
// would take a number for a text or ask for more than is given (tiparm
// would read memory that is not there), or tiparm fails: a hostile entry is
// a missing capability. The forms nearly every entry has for cup, setaf,
// setab and Cs are filled in here, byte for byte as tiparm fills them.
std::string WithNumbers(const std::string& capability, int first, int second = 0);
std::string WithText(const std::string& capability, const char* text);

// The cursor addresses of one entry's cup. The form the ANSI terminals share
// (ESC [ row ; column H, counted from 1) is written out directly, with the
// same bytes tiparm gives, because the renderer asks for an address at
// nearly every changed cell; any other form goes through WithNumbers.
class CursorAddressing {
 public:
  explicit CursorAddressing(std::string cup);
  // Row and column counted from 0; empty where the entry gives no address.
  std::string At(int row, int column) const;

 private:
  std::string cup_;
  bool ansi_;
};
