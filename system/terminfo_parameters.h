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

// The cursor addresses of the 80x25 model's cells, filled in by the library
// a row at a time, the first time a cell of the row is addressed: the
// renderer moves the cursor at nearly every change, and a call into the
// library for each would lend it the memory reserve each time. A row is
// learnt at once, while memory may still be had; the form's rows nearly
// all with the first frame.
class CursorAddressing {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  explicit CursorAddressing(std::string cup);
  // Row and column counted from 0; empty off the model or where the entry
  // gives no address.
  std::string_view At(int row, int column);

 private:
  void LearnRow(int row);

  std::string cup_;  // empty where it cannot be filled in safely
  struct Row {
    bool learnt = false;
    std::string addresses;                       // the cells' one after the other
    std::array<std::uint16_t, kColumns> ends{};  // where each cell's ends in them
  };
  std::array<Row, kRows> rows_{};
};
