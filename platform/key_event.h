#pragma once

#include <string>

// What one key press (or one report of the terminal) comes to.
struct KeyEvent {
  enum class Kind {
    kKey,      // a key of the PC keyboard, in `key`
    kRefused,  // a key the PC keyboard does not have: one beep, nothing else
    kIgnored,  // no key press at all (a mouse or focus report, a terminal string)
  };
  Kind kind = Kind::kKey;
  std::string key;

  bool operator==(const KeyEvent&) const = default;
};
