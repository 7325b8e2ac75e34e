#pragma once

#include <cstddef>
#include <string_view>

#include "platform/key_event.h"

// The CSI and SS3 syntax of the keys terminals send (ECMA-48 with the
// framings of xterm, rxvt and the linux console): where a sequence ends
// and what key it names. Both work on the bytes after the introducer
// (ESC [ or ESC O, or the one C1 control that stands for either).
enum class Introducer { kCsi, kSs3 };

struct SequenceFrame {
  enum class Status {
    kWhole,       // `length` bytes make the sequence
    kUnfinished,  // every byte so far belongs to it; more must come
    kMalformed,   // `length` bytes began one that a wrong byte broke off
  };
  Status status = Status::kUnfinished;
  std::size_t length = 0;
};
SequenceFrame FrameControlSequence(Introducer introducer, std::string_view after_introducer);

// The key a whole sequence names, `refused` when it names none the PC
// keyboard has, none for the reports that are no key press (mouse and
// focus).
KeyEvent ControlSequenceKey(Introducer introducer, std::string_view sequence);
