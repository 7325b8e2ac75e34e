#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "system/terminal_output.h"

// Bytes gathered in a buffer of fixed size and written briefly, in pieces
// when they do not fit: for giving the terminal back, which allocates
// nothing.
class BriefWrites {
 public:
  explicit BriefWrites(TerminalOutput& output) : output_(output) {}
  ~BriefWrites() { Flush(); }
  BriefWrites(const BriefWrites&) = delete;
  BriefWrites& operator=(const BriefWrites&) = delete;
  void Add(std::string_view bytes);
  void Flush();

 private:
  TerminalOutput& output_;
  std::array<char, 8192> buffer_{};
  std::size_t used_ = 0;
};
